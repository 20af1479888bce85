/*
 * Keeps the settings of one section in the registry under two hives at once, HKEY_LOCAL_MACHINE
 * and HKEY_CURRENT_USER. open() first closes any section still held, then opens or creates both
 * keys. Reads ask the per-user key first and fall back to the machine-wide one. A write failure is
 * remembered until close(), which releases both keys and reports it; the destructor closes too.
 */
#include "app/store/RegistrySettingsStore.h"

namespace quillet::store {

namespace {

std::optional<std::string> queryString(HKEY key, const std::string& name) {
    if (!key) return std::nullopt;
    DWORD type = 0;
    DWORD size = 0;
    // The first call passes no buffer and only learns the type and byte count, so the string can
    // be sized before the second call fills it.
    if (RegQueryValueExA(key, name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
        type != REG_SZ)
        return std::nullopt;
    std::string value(size, '\0');
    if (RegQueryValueExA(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(value.data()),
                         &size) != ERROR_SUCCESS ||
        type != REG_SZ)
        return std::nullopt;
    // The second call sets size to the bytes actually copied, which may be fewer than the first
    // call reported.
    value.resize(size);
    // The stored data may or may not carry its terminator: the text ends at the first zero.
    if (const auto zero = value.find('\0'); zero != std::string::npos) value.resize(zero);
    return value;
}

std::optional<int32_t> queryInt(HKEY key, const std::string& name) {
    if (!key) return std::nullopt;
    DWORD type = 0;
    DWORD data = 0;
    DWORD size = sizeof data;
    // A value whose size is not exactly four bytes gives nothing, even when it is typed REG_DWORD.
    if (RegQueryValueExA(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&data),
                         &size) != ERROR_SUCCESS ||
        type != REG_DWORD || size != sizeof data)
        return std::nullopt;
    // A stored DWORD above 2147483647 comes back negative: 4294967295 reads as -1.
    return static_cast<int32_t>(data);
}

HKEY openKey(HKEY hive, const std::string& path, REGSAM access) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(hive, path.c_str(), 0, access, &key) != ERROR_SUCCESS) return nullptr;
    return key;
}

HKEY createKey(HKEY hive, const std::string& path) {
    HKEY key = nullptr;
    if (RegCreateKeyExA(hive, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_READ | KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return nullptr;
    return key;
}

void closeKey(HKEY& key) {
    if (key) RegCloseKey(key);
    key = nullptr;
}

}  // namespace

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
    // A store opened for reading has only KEY_READ handles, and write() refuses every value while
    // this is false.
    writable_ = create;
    path_ = root_ + section;
    if (create) {
        // Without an administrator's rights this fails (access denied), and
        // the values go to the per-user key as they are written.
        machine_ = createKey(HKEY_LOCAL_MACHINE, path_);
        user_ = openKey(HKEY_CURRENT_USER, path_, KEY_READ | KEY_WRITE);
        // The per-user key is created only when neither key could be had, so a normal user with no
        // earlier settings can still open.
        if (!machine_ && !user_) user_ = createKey(HKEY_CURRENT_USER, path_);
    } else {
        machine_ = openKey(HKEY_LOCAL_MACHINE, path_, KEY_READ);
        user_ = openKey(HKEY_CURRENT_USER, path_, KEY_READ);
    }
    // One key is enough; the query helpers skip a null handle.
    open_ = machine_ || user_;
    return open_;
}

std::optional<std::string> RegistrySettingsStore::readString(const std::string& name) {
    if (auto value = queryString(user_, name)) return value;
    return queryString(machine_, name);
}

std::optional<int32_t> RegistrySettingsStore::readInt(const std::string& name) {
    if (auto value = queryInt(user_, name)) return value;
    return queryInt(machine_, name);
}

bool RegistrySettingsStore::write(const std::string& name, DWORD type, const BYTE* data,
                                  DWORD size) {
    if (!open_ || !writable_) return false;
    const auto set = [&](HKEY key) {
        return key && RegSetValueExA(key, name.c_str(), 0, type, data, size) == ERROR_SUCCESS;
    };
    const bool machineWritten = set(machine_);
    // The per-user key is made only after the machine-wide write failed.
    if (!machineWritten && !user_) user_ = createKey(HKEY_CURRENT_USER, path_);
    const bool userWritten = set(user_);
    return machineWritten || userWritten;
}

void RegistrySettingsStore::writeString(const std::string& name, const std::string& value) {
    // The terminator is stored too; queryString still cuts at the first zero.
    const auto size = static_cast<DWORD>(value.size() + 1);  // with the terminator
    if (!write(name, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()), size))
        writeFailed_ = true;
}

void RegistrySettingsStore::writeInt(const std::string& name, int32_t value) {
    // A negative value is stored as its DWORD bit pattern: -1 becomes 4294967295, and queryInt
    // turns it back into -1.
    const auto data = static_cast<DWORD>(value);
    if (!write(name, REG_DWORD, reinterpret_cast<const BYTE*>(&data), sizeof data))
        writeFailed_ = true;
}

bool RegistrySettingsStore::close() {
    if (!open_) return false;
    closeKey(machine_);
    closeKey(user_);
    open_ = false;
    // A store that is not open says false, even though nothing failed.
    return !writeFailed_;
}

}  // namespace quillet::store
