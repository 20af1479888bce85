#include "serial/PortPath.h"

#include <cstdlib>
#include <optional>
#include <utility>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>

#include "serial/PortFolder.h"
#endif

namespace quillet::serial {

std::string portFolder() {
    if (const char* dir = std::getenv("QUILLET_PORT_DIR"); dir && *dir) return dir;
#ifdef _WIN32
    return {};
#else
    if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run && *run)
        return std::string(run) + "/quillet/ports";
    return "/tmp/quillet-" + std::to_string(getuid()) + "/ports";
#endif
}

std::string portFolderProblem() {
#ifdef _WIN32
    return {};
#else
    return checkPortFolder(portFolder()).problem;
#endif
}

namespace {

#ifndef _WIN32
// devicePath(); the port folder's check is made only when it is needed, and
// kept in `check` (where it may be made already).
std::string devicePathIn(const std::string& portName, const std::string& folder,
                         std::optional<FolderCheck>& check) {
    if (!portName.empty() && portName.front() == '/') return portName;
    const std::string dev = "/dev/" + portName;
    if (portName.empty() || portName.find('/') != std::string::npos) return dev;
    // A device of that name wins: a link in the folder never hides it.
    struct stat st {};
    if (::lstat(dev.c_str(), &st) == 0) return dev;
    if (!check) check = checkPortFolder(folder);
    if (check->usable) {
        if (std::string link = livePortLink(folder, portName); !link.empty()) return link;
    }
    return dev;
}
#endif

}  // namespace

std::string devicePath(const std::string& portName) {
#ifdef _WIN32
    // A device path ("\\.\COM5", "\\?\...") is taken as given.
    if (portName.rfind("\\\\.\\", 0) == 0 || portName.rfind("\\\\?\\", 0) == 0) return portName;
    return "\\\\.\\" + portName;
#else
    std::optional<FolderCheck> check;
    return devicePathIn(portName, portFolder(), check);
#endif
}

PortDevice portDevice(const std::string& portName) {
#ifdef _WIN32
    return {devicePath(portName), {}};
#else
    // One look at the folder for both answers (every board of a station asks).
    const std::string folder = portFolder();
    std::optional<FolderCheck> check;
    std::string device = devicePathIn(portName, folder, check);
    if (!check) check = checkPortFolder(folder);
    return {std::move(device), std::move(check->problem)};
#endif
}

}  // namespace quillet::serial
