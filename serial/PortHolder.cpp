#include "serial/PortHolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

namespace quillet::serial {
namespace {

// A search looks at every descriptor of every process it may read: each
// step is one system call relative to a folder already open, with no
// allocation per descriptor and no file read unless that process holds the
// device.

bool isNumber(const char* text) {
    if (!*text) return false;
    for (; *text; ++text)
        if (*text < '0' || *text > '9') return false;
    return true;
}

class Folder {
  public:
    Folder(int at, const char* path) {
        const int fd = ::openat(at, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0 && !(dir_ = ::fdopendir(fd))) ::close(fd);
    }
    ~Folder() {
        if (dir_) ::closedir(dir_);
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    explicit operator bool() const { return dir_ != nullptr; }
    int fd() const { return ::dirfd(dir_); }
    // The next entry whose name is a number, or nullptr.
    const char* nextNumber() {
        while (const dirent* e = ::readdir(dir_))
            if (isNumber(e->d_name)) return e->d_name;
        return nullptr;
    }

  private:
    DIR* dir_ = nullptr;
};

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

// The whole (small) text of `name` under the folder `at`; "" if unreadable.
std::string smallFile(int at, const char* name) {
    std::string text;
    const int fd = ::openat(at, name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return text;
    char buf[1024];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0 && text.size() < 16384)
        text.append(buf, static_cast<size_t>(n));
    ::close(fd);
    return text;
}

// The "tty-index:" of a /dev/ptmx descriptor's fdinfo: which pseudo-terminal
// it is the master of; -2 when the kernel does not say.
long masterIndex(int procDir, const std::string& fd) {
    const std::string text = smallFile(procDir, ("fdinfo/" + fd).c_str());
    const auto at = text.find("tty-index:");
    if (at == std::string::npos) return -2;
    char* end = nullptr;
    const char* from = text.c_str() + at + std::strlen("tty-index:");
    const long index = std::strtol(from, &end, 10);
    return end == from ? -2 : index;
}

std::string commandName(int procDir) {
    std::string name = smallFile(procDir, "comm");
    if (const auto nl = name.find('\n'); nl != std::string::npos) name.resize(nl);
    return name.empty() ? "another program" : name;
}

// Device numbers of the device nodes met during one search, by path: most
// processes hold /dev/null and the like, which is then looked at once.
class NodeCache {
  public:
    // The device number of the node `target` that the descriptor `fd` of the
    // folder `fdDir` leads to; 0 when it is no character device.
    dev_t deviceOf(std::string_view target, int fdDir, const char* fd) {
        for (const auto& [path, rdev] : known_)
            if (path == target) return rdev;
        struct stat st {};
        const dev_t rdev =
            ::fstatat(fdDir, fd, &st, 0) == 0 && S_ISCHR(st.st_mode) ? st.st_rdev : 0;
        if (known_.size() < 64) known_.emplace_back(std::string(target), rdev);
        return rdev;
    }

  private:
    std::vector<std::pair<std::string, dev_t>> known_;
};

}  // namespace

std::vector<std::optional<PortHolder>> otherHolders(const std::vector<dev_t>& devices,
                                                    const std::string& procRoot) {
    std::vector<std::optional<PortHolder>> found(devices.size());
    std::vector<long> ptys;
    bool anyPty = false;
    for (const dev_t device : devices) {
        ptys.push_back(ptyIndex(device));
        anyPty = anyPty || ptys.back() >= 0;
    }
    const pid_t self = ::getpid();
    Folder proc(AT_FDCWD, procRoot.c_str());
    if (!proc || devices.empty()) return found;
    NodeCache nodes;
    std::vector<std::string> masters;  // ptmx descriptors of the process being looked at
    std::vector<bool> holds(devices.size());
    size_t left = devices.size();
    char pidFd[sizeof(dirent::d_name) + 4];
    char target[256];
    while (left > 0) {
        const char* pid = proc.nextNumber();
        if (!pid) break;
        if (std::atoi(pid) == self) continue;
        std::snprintf(pidFd, sizeof pidFd, "%s/fd", pid);
        Folder fds(proc.fd(), pidFd);
        if (!fds) continue;  // gone, or not this user's
        bool holdsAny = false;
        holds.assign(devices.size(), false);
        masters.clear();
        while (const char* fd = fds.nextNumber()) {
            const ssize_t n = ::readlinkat(fds.fd(), fd, target, sizeof target);
            if (n <= 0 || static_cast<size_t>(n) >= sizeof target) continue;
            const std::string_view path(target, static_cast<size_t>(n));
            // Only device nodes are looked at: a stat() of anything else could
            // wait on a stuck network file system.
            if (path.substr(0, 5) != "/dev/") continue;
            if (anyPty && (path == "/dev/ptmx" || path == "/dev/pts/ptmx")) {
                masters.emplace_back(fd);
                continue;
            }
            const dev_t rdev = nodes.deviceOf(path, fds.fd(), fd);
            for (size_t i = 0; i < devices.size(); ++i) {
                if (rdev == devices[i] && !found[i]) {
                    holds[i] = true;
                    holdsAny = true;
                }
            }
        }
        if (!holdsAny) continue;
        // A process that also holds the master side of a pseudo-terminal is
        // its other end.
        const int procDir = ::openat(proc.fd(), pid, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (procDir < 0) continue;
        std::vector<long> mastered;
        for (const std::string& fd : masters) mastered.push_back(masterIndex(procDir, fd));
        std::optional<PortHolder> holder;
        for (size_t i = 0; i < devices.size(); ++i) {
            if (!holds[i]) continue;
            bool master = false;
            for (const long index : mastered) master = master || index == ptys[i] || index == -2;
            if (master) continue;
            if (!holder) holder = PortHolder{std::atoi(pid), commandName(procDir)};
            found[i] = holder;
            --left;
        }
        ::close(procDir);
    }
    return found;
}

std::optional<PortHolder> otherHolder(dev_t device, const std::string& procRoot) {
    return otherHolders({device}, procRoot)[0];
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
