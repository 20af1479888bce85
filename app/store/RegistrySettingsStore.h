// The settings store on Windows: HKEY_LOCAL_MACHINE\SOFTWARE\Torvane\Quillet\<section>,
// strings as REG_SZ and integers as REG_DWORD. The key is held only between
// open() and close(): open(section, true) opens it for reading and writing
// (creating it), open(section, false) for reading only, so writes after it fail.
#pragma once

#include <windows.h>

#include "app/store/SettingsStore.h"

namespace quillet::store {

class RegistrySettingsStore final : public SettingsStore {
  public:
    // `root` is the folder key under HKEY_LOCAL_MACHINE that holds the sections.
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
    std::string root_;
    HKEY key_ = nullptr;
    bool writeFailed_ = false;
};

}  // namespace quillet::store
