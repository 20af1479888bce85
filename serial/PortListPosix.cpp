#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <string_view>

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

std::string linkTarget(const std::string& path) {
    std::string buf(4096, '\0');
    const ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size());
    if (n <= 0 || static_cast<size_t>(n) >= buf.size()) return {};
    buf.resize(static_cast<size_t>(n));
    return buf;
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

// "/dev/pts/<number>": a pseudo-terminal slave.
bool isPtySlavePath(const std::string& path) {
    constexpr std::string_view prefix = "/dev/pts/";
    if (path.size() <= prefix.size() || path.compare(0, prefix.size(), prefix) != 0) return false;
    return std::all_of(path.begin() + prefix.size(), path.end(),
                       [](unsigned char c) { return std::isdigit(c) != 0; });
}

// Links in the port folder to live pseudo-terminal slaves; nothing else, so
// other programs' terminals never show up.
std::vector<std::string> publishedPorts(const std::string& folder) {
    std::vector<std::string> ports;
    for (std::string& name : folderEntries(folder)) {
        const std::string link = folder + "/" + name;
        struct stat st {};
        if (::lstat(link.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) continue;
        const std::string target = linkTarget(link);
        if (!isPtySlavePath(target)) continue;
        if (::stat(target.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) continue;
        ports.push_back(std::move(name));
    }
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
