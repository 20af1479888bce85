#include "app/store/RegistrySettingsStore.h"

namespace quillet::store {

std::unique_ptr<SettingsStore> makeSettingsStore() {
    return std::make_unique<RegistrySettingsStore>();
}

RegistrySettingsStore::RegistrySettingsStore(std::string root) : root_(std::move(root)) {}

RegistrySettingsStore::~RegistrySettingsStore() {
    close();
}

bool RegistrySettingsStore::open(const std::string& section, bool create) {
    close();
    writeFailed_ = false;
    const std::string path = root_ + section;
    LSTATUS r;
    // Writing needs full access (an administrator's); reading needs only
    // read access, so the settings an administrator saved apply for every user.
    if (create)
        r = RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                            KEY_READ | KEY_WRITE, nullptr, &key_, nullptr);
    else
        r = RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key_);
    if (r != ERROR_SUCCESS) key_ = nullptr;
    return key_ != nullptr;
}

std::optional<std::string> RegistrySettingsStore::readString(const std::string& name) {
    if (!key_) return std::nullopt;
    DWORD type = 0;
    DWORD size = 0;
    if (RegQueryValueExA(key_, name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
        type != REG_SZ)
        return std::nullopt;
    std::string value(size, '\0');
    if (RegQueryValueExA(key_, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(value.data()),
                         &size) != ERROR_SUCCESS ||
        type != REG_SZ)
        return std::nullopt;
    value.resize(size);
    // The stored data may or may not carry its terminator: the text ends at the first zero.
    if (const auto zero = value.find('\0'); zero != std::string::npos) value.resize(zero);
    return value;
}

std::optional<int32_t> RegistrySettingsStore::readInt(const std::string& name) {
    if (!key_) return std::nullopt;
    DWORD type = 0;
    DWORD data = 0;
    DWORD size = sizeof data;
    if (RegQueryValueExA(key_, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&data),
                         &size) != ERROR_SUCCESS ||
        type != REG_DWORD || size != sizeof data)
        return std::nullopt;
    return static_cast<int32_t>(data);
}

void RegistrySettingsStore::writeString(const std::string& name, const std::string& value) {
    if (!key_) return;
    const auto size = static_cast<DWORD>(value.size() + 1);  // with the terminator
    if (RegSetValueExA(key_, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       size) != ERROR_SUCCESS)
        writeFailed_ = true;
}

void RegistrySettingsStore::writeInt(const std::string& name, int32_t value) {
    if (!key_) return;
    const auto data = static_cast<DWORD>(value);
    if (RegSetValueExA(key_, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data),
                       sizeof data) != ERROR_SUCCESS)
        writeFailed_ = true;
}

bool RegistrySettingsStore::close() {
    if (!key_) return false;
    RegCloseKey(key_);
    key_ = nullptr;
    return !writeFailed_;
}

}  // namespace quillet::store
