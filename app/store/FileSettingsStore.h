// The settings as a per-user INI file kept by QSettings: one group per
// window caption, one `name=value` line per value. The file carries no types:
// a value that does not read as the type asked for gives nothing.
#pragma once

#include <QSettings>
#include <memory>
#include <string>

#include "app/store/SettingsStore.h"

namespace quillet::store {

class FileSettingsStore : public SettingsStore {
  public:
    FileSettingsStore();  // defaultSettingsPath()
    explicit FileSettingsStore(std::string path);
    ~FileSettingsStore() override;

    bool open(const std::string& section, bool create) override;
    std::optional<std::string> readString(const std::string& name) override;
    std::optional<int32_t> readInt(const std::string& name) override;
    void writeString(const std::string& name, const std::string& value) override;
    void writeInt(const std::string& name, int32_t value) override;
    // Writes only a file that may be written: a settings file without write
    // permission (0444, say), or with a line that does not parse (its other
    // values still read), is left as it is, even for root, and close() says
    // false. The unparsable line is told once per run on standard error.
    bool close() override;
    // A line that does not parse, said once per window (see close()).
    std::string notSaved() const override { return notSaved_; }

    const std::string& path() const { return path_; }
    std::string where() const override { return path_; }

  private:
    std::string path_;
    std::unique_ptr<QSettings> settings_;
    bool dirty_ = false;
    bool readOnly_ = false;  // the file exists without write permission
    std::string notSaved_;
};

// $XDG_CONFIG_HOME/quillet/settings.ini, else ~/.config/quillet/settings.ini.
std::string defaultSettingsPath();

}  // namespace quillet::store
