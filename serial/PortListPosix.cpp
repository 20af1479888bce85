#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <string_view>

#include "serial/PortFolder.h"
#include "serial/PortList.h"
#include "serial/PortPath.h"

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

std::string linkTarget(const std::string& path) {
    std::string buf(4096, '\0');
    const ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size());
    if (n <= 0 || static_cast<size_t>(n) >= buf.size()) return {};
    buf.resize(static_cast<size_t>(n));
    return buf;
}

std::string baseName(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// The legacy 8250 driver registers a fixed number of ports whether or not a
// UART is there; the port's "type" attribute (read without opening the
// device) tells which are real: 0 is PORT_UNKNOWN.
bool hasReal8250Uart(const std::string& ttyDir) {
    std::ifstream in(ttyDir + "/type");
    int type = 0;
    return static_cast<bool>(in >> type) && type != 0;
}

std::vector<std::string> sysfsPorts(const std::string& sysRoot) {
    std::vector<std::string> ports;
    const std::string classDir = sysRoot + "/class/tty";
    for (std::string name : folderEntries(classDir)) {
        const std::string ttyDir = classDir + "/" + name;
        if (!exists(ttyDir + "/device")) continue;  // virtual terminals, pty, console
        const std::string driver = baseName(linkTarget(ttyDir + "/device/driver"));
        if (driver == "serial8250" && !hasReal8250Uart(ttyDir)) continue;
        std::replace(name.begin(), name.end(), '!', '/');  // sysfs spells "/" as "!"
        ports.push_back(std::move(name));
    }
    return ports;
}

// Live links of the port folder to pseudo-terminals (PortFolder.h); nothing
// else, so other programs' terminals never show up. A name that /dev has
// leads there (devicePath()), so its link is not listed.
std::vector<std::string> publishedPorts(const std::string& folder) {
    std::vector<std::string> ports = livePorts(folder);
    std::erase_if(ports, [](const std::string& name) {
        struct stat st {};
        return ::lstat(("/dev/" + name).c_str(), &st) == 0;
    });
    return ports;
}

}  // namespace

std::vector<std::string> listPorts(const std::string& sysRoot, const std::string& portFolder) {
    std::vector<std::string> ports = sysfsPorts(sysRoot);
    for (std::string& name : publishedPorts(portFolder)) ports.push_back(std::move(name));
    return ports;
}

std::vector<std::string> listPorts() {
    return listPorts("/sys", portFolder());
}

}  // namespace quillet::serial
