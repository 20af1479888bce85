// The settings as a per-user INI file: one [section] per window caption,
// one `name=type:value` line per value ("s:" text, "i:" 32-bit integer).
// Names, sections and texts escape backslash, control bytes and (in names
// and sections) "=", "[" and "]" as \\, \n, \r, \t, \xHH.
#pragma once

#include <string>
#include <vector>

#include "app/store/SettingsStore.h"

namespace quillet::store {

class FileSettingsStore : public SettingsStore {
  public:
    FileSettingsStore();  // defaultSettingsPath()
    explicit FileSettingsStore(std::string path);

    bool open(const std::string& section, bool create) override;
    std::optional<std::string> readString(const std::string& name) override;
    std::optional<int32_t> readInt(const std::string& name) override;
    void writeString(const std::string& name, const std::string& value) override;
    void writeInt(const std::string& name, int32_t value) override;
    bool close() override;

    const std::string& path() const { return path_; }

  private:
    std::optional<std::string> readTyped(const std::string& name, char type) const;
    void write(const std::string& name, char type, const std::string& value);
    bool commit() const;

    std::string path_;
    bool open_ = false;
    bool dirty_ = false;
    std::string header_;               // the section's header line
    std::vector<std::string> before_;  // lines before the section, as read
    std::vector<std::string> body_;    // the section's lines
    std::vector<std::string> after_;   // lines after it, as read
};

// $XDG_CONFIG_HOME/quillet/settings.ini, else ~/.config/quillet/settings.ini.
std::string defaultSettingsPath();

}  // namespace quillet::store
