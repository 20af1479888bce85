#include "serial/PortPath.h"

#include <cstdlib>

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

std::string devicePath(const std::string& portName) {
#ifdef _WIN32
    // A device path ("\\.\COM5", "\\?\...") is taken as given.
    if (portName.rfind("\\\\.\\", 0) == 0 || portName.rfind("\\\\?\\", 0) == 0) return portName;
    return "\\\\.\\" + portName;
#else
    if (!portName.empty() && portName.front() == '/') return portName;
    const std::string dev = "/dev/" + portName;
    if (portName.empty() || portName.find('/') != std::string::npos) return dev;
    // A device of that name wins: a link in the folder never hides it.
    struct stat st {};
    if (::lstat(dev.c_str(), &st) == 0) return dev;
    const std::string folder = portFolder();
    if (checkPortFolder(folder).usable) {
        if (std::string link = livePortLink(folder, portName); !link.empty()) return link;
    }
    return dev;
#endif
}

PortDevice portDevice(const std::string& portName) {
    return {devicePath(portName), portFolderProblem()};
}

}  // namespace quillet::serial
