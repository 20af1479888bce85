// Where the window's settings live, per window caption: a per-user file on
// Linux and other systems, the registry on Windows. No Qt here, so the
// Windows half can be built and tested without the window.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace quillet::store {

class SettingsStore {
  public:
    virtual ~SettingsStore() = default;
    // Opens the settings of `section`; with `create`, makes them if missing.
    virtual bool open(const std::string& section, bool create) = 0;
    // A value that is absent, of another type or unreadable gives nothing.
    virtual std::optional<std::string> readString(const std::string& name) = 0;
    virtual std::optional<int32_t> readInt(const std::string& name) = 0;
    virtual void writeString(const std::string& name, const std::string& value) = 0;
    virtual void writeInt(const std::string& name, int32_t value) = 0;
    // Commits what was written (write and rename for a file); false when it could not.
    virtual bool close() = 0;
    // Why nothing written here is kept, in the user's words, once the
    // settings are opened: "" when nothing stands in the way (or only the
    // user's own choice does, such as a file made read-only).
    virtual std::string notSaved() const { return {}; }
    // Where the settings are kept, to tell stores apart ("": the one place
    // of this system, the registry).
    virtual std::string where() const { return {}; }
};

// The store of this platform.
std::unique_ptr<SettingsStore> makeSettingsStore();

}  // namespace quillet::store
