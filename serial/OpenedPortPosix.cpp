/*
 * Vets a device both before and after it is opened as a port. namedPortProblem refuses a path that
 * stats as this program's own terminal, so it is never opened. openedPortProblem then judges the
 * open descriptor with fstat and ioctl, so the verdict is about the very file the upload will use.
 * Both return an empty string for usable and a sentence otherwise. The controlling terminal is
 * read from /proc once and cached, and port-folder links are accepted only while their lock is
 * still held.
 */
#include "serial/OpenedPort.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>

#include "serial/PortFolder.h"
#include "serial/PortPath.h"

namespace quillet::serial {

namespace {

// Judged by device numbers only, so the name used to reach the device plays no part. On other
// systems this is always false, so openedPortProblem skips the owner check there and refuses every
// port-folder link.
bool isPtySlave(const struct stat& st) {
#ifdef __linux__
    // UNIX98 pseudo-terminal slaves: majors 136 to 143.
    return S_ISCHR(st.st_mode) && ::major(st.st_rdev) >= 136 && ::major(st.st_rdev) <= 143;
#else
    (void)st;
    return false;
#endif
}

// The folder and the name when `path` is a link of the port folder.
bool splitFolderLink(const std::string& path, std::string& folder, std::string& name) {
    // Only a path whose directory part equals the port folder exactly qualifies: with trailing
    // slashes trimmed, "/f/x" matches folder "/f/" but "/f/sub/x" does not.
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return false;
    folder = portFolder();
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    if (folder.empty() || path.substr(0, slash) != folder) return false;
    name = path.substr(slash + 1);
    struct stat st {};
    // lstat, not stat: the path itself must be the link, so a device node sitting in the folder is
    // not treated as published.
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// The publisher of the link still holds the lock beside it.
bool publisherAlive(const std::string& folder, const std::string& name) {
    const int fd = ::open(portLockPath(folder, name).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    // A shared lock is requested without waiting; only failure with EWOULDBLOCK means the lock is
    // held exclusively, as PublishedPort holds it. A granted probe lock is dropped by the close,
    // and any other error counts as no publisher.
    const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

// The device of this program's controlling terminal, from /proc/self/stat
// (its tty_nr field); false when there is none or no /proc.
bool readControllingTerminal(unsigned& major, unsigned& minor) {
    std::ifstream in("/proc/self/stat");
    std::string text;
    std::getline(in, text);
    // The fields that follow the name are state, ppid, pgrp, session and tty_nr.
    const size_t end = text.rfind(')');  // the command name may hold anything
    if (end == std::string::npos) return false;
    std::istringstream fields(text.substr(end + 1));
    std::string state;
    long ppid = 0, pgrp = 0, session = 0, ttyNr = 0;
    // A tty_nr of 0 means no controlling terminal; a short or unreadable line fails the extraction
    // and also gives false.
    if (!(fields >> state >> ppid >> pgrp >> session >> ttyNr) || ttyNr == 0) return false;
    const auto nr = static_cast<unsigned long>(ttyNr);
    // Major is bits 8 to 19; minor is the low byte plus bits 20 to 31 moved down to bits 8 to 19.
    // tty_nr 34817 (0x8801) gives major 0x88 = 136 and minor 1.
    major = static_cast<unsigned>((nr >> 8) & 0xfff);
    minor = static_cast<unsigned>((nr & 0xff) | ((nr >> 12) & 0xfff00));
    return true;
}

// The same, read once: the program never changes its controlling terminal.
bool controllingTerminal(unsigned& major, unsigned& minor) {
    struct Terminal {
        bool known = false;
        unsigned major = 0, minor = 0;
    };
    // A function-local static is initialised once, on the first call; a failed read is cached as
    // well, so later calls also answer false.
    static const Terminal terminal = [] {
        Terminal t;
        t.known = readControllingTerminal(t.major, t.minor);
        return t;
    }();
    major = terminal.major;
    minor = terminal.minor;
    return terminal.known;
}

}  // namespace

std::string namedPortProblem(const std::string& path) {
    struct stat st {};
    // A missing path or a non-character device passes here: this check only keeps this program's
    // own terminal from being opened.
    if (::stat(path.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) return {};
#ifdef __linux__
    if (::major(st.st_rdev) == 5 && ::minor(st.st_rdev) == 0)
        return "it is the program's own terminal (/dev/tty), not a serial port";
    unsigned major = 0, minor = 0;
    // Catches the controlling terminal's device reached under any name, such as a link to it.
    if (controllingTerminal(major, minor) && ::major(st.st_rdev) == major &&
        ::minor(st.st_rdev) == minor)
        return "it is the program's own terminal, not a serial port";
#endif
    return {};
}

std::string openedPortProblem(int fd, const std::string& path) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return "it cannot be checked";
    if (!S_ISCHR(st.st_mode)) return {};
#ifdef __linux__
    if (::major(st.st_rdev) == 5 && ::minor(st.st_rdev) == 0)
        return "it is the program's own terminal (/dev/tty), not a serial port";
#endif
    pid_t session = 0;
    // TIOCGSID succeeds only on a terminal that is some session's controlling terminal; comparing
    // with getsid(0) separates this program's session from another's.
    if (::ioctl(fd, TIOCGSID, &session) == 0) {
        if (session == ::getsid(0)) return "it is the program's own terminal, not a serial port";
        return "it is the terminal of a login session (session " + std::to_string(session) +
               "), not a serial port";
    }
    if (isPtySlave(st) && st.st_uid != thisUser())
        return "the pseudo-terminal belongs to user " + std::to_string(st.st_uid) +
               ", not to you";
    std::string folder, name;
    // For a port-folder link, the path is stat'ed again after the open. The device must be a
    // pseudo-terminal, the link must still lead to the same device number, and the publisher must
    // still hold its lock.
    if (splitFolderLink(path, folder, name)) {
        struct stat now {};
        if (!isPtySlave(st) || ::stat(path.c_str(), &now) != 0 || now.st_rdev != st.st_rdev ||
            !publisherAlive(folder, name))
            return "the published port changed or its publisher went away while it was opened";
    }
    return {};
}

}  // namespace quillet::serial
