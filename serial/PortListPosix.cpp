#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <string_view>

#include "serial/PortFolder.h"
#include "serial/PortList.h"
#include "serial/PortPath.h"
#include "serial/TtyInfoPosix.h"

namespace quillet::serial {
namespace {

// Names in a folder, in the order the file system gives them.
std::vector<std::string> folderEntries(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return names;
    while (const dirent* e = ::readdir(dir)) {
        const std::string_view name = e->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    ::closedir(dir);
    return names;
}

bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

std::vector<std::string> sysfsPorts(const std::string& sysRoot) {
    std::vector<std::string> ports;
    const std::string classDir = sysRoot + "/class/tty";
    for (std::string name : folderEntries(classDir)) {
        const std::string ttyDir = classDir + "/" + name;
        if (!exists(ttyDir + "/device")) continue;  // virtual terminals, pty, console
        if (!hasRealUart(ttyDir) || isActiveConsole(sysRoot, name)) continue;
        std::replace(name.begin(), name.end(), '!', '/');  // sysfs spells "/" as "!"
        ports.push_back(std::move(name));
    }
    return ports;
}

}  // namespace

// Live links of the port folder to pseudo-terminals (PortFolder.h); nothing
// else, so other programs' terminals never show up. A name that /dev has
// leads there (devicePath()), so its link is not listed.
std::vector<std::string> publishedPortNames(const std::string& folder) {
    std::vector<std::string> ports = livePorts(folder);
    std::erase_if(ports, [](const std::string& name) {
        struct stat st {};
        return ::lstat(("/dev/" + name).c_str(), &st) == 0;
    });
    return ports;
}

std::vector<std::string> listPorts(const std::string& sysRoot, const std::string& portFolder) {
    std::vector<std::string> ports = sysfsPorts(sysRoot);
    for (std::string& name : publishedPortNames(portFolder)) ports.push_back(std::move(name));
    return ports;
}

}  // namespace quillet::serial
