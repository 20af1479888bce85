#include "serial/PortPath.h"

#include <cstdlib>

#ifdef _WIN32
#else
#include <sys/stat.h>
#include <unistd.h>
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

std::string devicePath(const std::string& portName) {
#ifdef _WIN32
    return "\\\\.\\" + portName;
#else
    if (!portName.empty() && portName.front() == '/') return portName;
    if (!portName.empty() && portName.find('/') == std::string::npos && portName != "." &&
        portName != "..") {
        const std::string link = portFolder() + "/" + portName;
        struct stat st {};
        if (lstat(link.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return link;
    }
    return "/dev/" + portName;
#endif
}

}  // namespace quillet::serial
