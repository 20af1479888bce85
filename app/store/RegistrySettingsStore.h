// The settings store on Windows: <hive>\SOFTWARE\Torvane\Quillet\<section>,
// strings as REG_SZ and integers as REG_DWORD.
//
// The machine-wide key (HKEY_LOCAL_MACHINE) is where the values belong, but
// only an administrator may write there; a normal user's values go to the
// same path under HKEY_CURRENT_USER instead:
//   - writing (open(section, true)): each value goes to the machine-wide key
//     when it can be created and written, and to the per-user key when that
//     already exists (so it never goes stale) or when the machine-wide write
//     failed (the per-user key is then made);
//   - reading (open(section, false), read access only): a value found in the
//     per-user key wins; else the machine-wide one applies, so what an
//     administrator stored still holds for users who stored nothing.
// The keys are held only between open() and close(); writes through a store
// opened for reading fail.
#pragma once

#include <windows.h>

#include "app/store/SettingsStore.h"

namespace quillet::store {

class RegistrySettingsStore final : public SettingsStore {
  public:
    // `root` is the folder key, under both hives, that holds the sections.
    explicit RegistrySettingsStore(std::string root = kDefaultRoot);
    ~RegistrySettingsStore() override;
    RegistrySettingsStore(const RegistrySettingsStore&) = delete;
    RegistrySettingsStore& operator=(const RegistrySettingsStore&) = delete;

    bool open(const std::string& section, bool create) override;
    std::optional<std::string> readString(const std::string& name) override;
    std::optional<int32_t> readInt(const std::string& name) override;
    void writeString(const std::string& name, const std::string& value) override;
    void writeInt(const std::string& name, int32_t value) override;
    bool close() override;

    static constexpr const char* kDefaultRoot = "SOFTWARE\\Torvane\\Quillet\\";

  private:
    // Writes one value where it belongs (see above); false when it landed nowhere.
    bool write(const std::string& name, DWORD type, const BYTE* data, DWORD size);

    std::string root_;
    std::string path_;        // of the open section, below each hive
    HKEY machine_ = nullptr;  // HKEY_LOCAL_MACHINE\<path_>, when open
    HKEY user_ = nullptr;     // HKEY_CURRENT_USER\<path_>, when open
    bool writable_ = false;   // opened with `create`
    bool open_ = false;
    bool writeFailed_ = false;
};

}  // namespace quillet::store
