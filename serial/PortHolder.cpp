#include "serial/PortHolder.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <string_view>
#include <vector>

namespace quillet::serial {
namespace {

bool isNumber(std::string_view text) {
    if (text.empty()) return false;
    for (const char c : text)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

std::vector<std::string> entries(const std::string& folder, bool numbersOnly) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return names;
    while (const dirent* e = ::readdir(dir)) {
        const std::string_view name = e->d_name;
        if (name == "." || name == "..") continue;
        if (numbersOnly && !isNumber(name)) continue;
        names.emplace_back(name);
    }
    ::closedir(dir);
    return names;
}

std::string linkTarget(const std::string& path) {
    char buf[512];
    const ssize_t n = ::readlink(path.c_str(), buf, sizeof buf);
    return n > 0 && static_cast<size_t>(n) < sizeof buf ? std::string(buf, static_cast<size_t>(n))
                                                        : std::string();
}

// The pseudo-terminal number of a UNIX98 slave device, or -1.
long ptyIndex(dev_t device) {
#ifdef __linux__
    const unsigned maj = ::major(device);
    if (maj >= 136 && maj <= 143) return static_cast<long>((maj - 136) * 256 + ::minor(device));
#else
    (void)device;
#endif
    return -1;
}

// The "tty-index:" of a /dev/ptmx descriptor's fdinfo: which pseudo-terminal
// it is the master of; -2 when the kernel does not say.
long masterIndex(const std::string& fdinfo) {
    std::ifstream in(fdinfo);
    std::string key;
    while (in >> key) {
        if (key == "tty-index:") {
            long index = -2;
            in >> index;
            return index;
        }
    }
    return -2;
}

std::string commandName(const std::string& procDir) {
    std::ifstream in(procDir + "/comm");
    std::string name;
    std::getline(in, name);
    return name.empty() ? "another program" : name;
}

}  // namespace

std::optional<PortHolder> otherHolder(dev_t device, const std::string& procRoot) {
    const long pty = ptyIndex(device);
    const std::string self = std::to_string(::getpid());
    for (const std::string& pid : entries(procRoot, true)) {
        if (pid == self) continue;
        const std::string procDir = procRoot + "/" + pid;
        bool holds = false;
        bool master = false;
        for (const std::string& fd : entries(procDir + "/fd", true)) {
            // Only device nodes are looked at: a stat() of anything else could
            // wait on a stuck network file system.
            const std::string path = procDir + "/fd/" + fd;
            const std::string target = linkTarget(path);
            if (target.rfind("/dev/", 0) != 0) continue;
            struct stat st {};
            if (::stat(path.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) continue;
            if (st.st_rdev == device) {
                holds = true;
            } else if (pty >= 0 && (target == "/dev/ptmx" || target == "/dev/pts/ptmx")) {
                const long index = masterIndex(procDir + "/fdinfo/" + fd);
                if (index == pty || index == -2) master = true;
            }
        }
        if (holds && !master) return PortHolder{std::atoi(pid.c_str()), commandName(procDir)};
    }
    return std::nullopt;
}

std::string inUseText(const std::string& path, const PortHolder& holder) {
    // "/dev/pts/3" is "pts/3"; a link of the port folder is its own name.
    const auto slash = path.rfind('/');
    const std::string port = path.rfind("/dev/", 0) == 0  ? path.substr(5)
                             : slash == std::string::npos ? path
                                                          : path.substr(slash + 1);
    return port + " is in use by " + holder.name + " (PID " + std::to_string(holder.pid) + ")";
}

}  // namespace quillet::serial
