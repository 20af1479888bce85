#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "cli/outputs/LogFile.h"

namespace quillet::cli {

namespace {

// Why a file of this kind cannot take the lines; "" when it can. A FIFO or a
// socket may make every write wait for a reader, a terminal for its user.
std::string unsuitable(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return std::strerror(errno);
    if (S_ISFIFO(st.st_mode)) return "it is a FIFO (named pipe); give a regular file";
    if (S_ISSOCK(st.st_mode)) return "it is a socket; give a regular file";
    if (S_ISDIR(st.st_mode)) return std::strerror(EISDIR);
    if (::isatty(fd)) return "it is a terminal; give a regular file";
    return {};
}

}  // namespace

LogFile::~LogFile() {
    if (isOpen()) ::close(static_cast<int>(file_));
}

bool LogFile::open(const std::string& path, std::string& error) {
    const size_t slash = path.rfind('/');
    const std::string folder =
        slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const auto fail = [&](const std::string& why) {
        error = "cannot open " + path + ": " + why;
        return false;
    };
    const int dir = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return fail(std::strerror(errno));
    // A link in a folder that everybody may write to (sticky, as /tmp) is
    // followed only when it is the user's own or root's: another user's link
    // there could lead the lines into a file of the user's that they never
    // named. Every other name is opened without following a link, so a link
    // planted after this check is refused by the open itself.
    struct stat folderStat {}, entry{};
    bool followLink = false;
    if (!name.empty() && ::fstatat(dir, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISLNK(entry.st_mode)) {
        const bool shared = ::fstat(dir, &folderStat) == 0 && (folderStat.st_mode & S_ISVTX) &&
                            (folderStat.st_mode & S_IWOTH);
        if (shared && entry.st_uid != ::geteuid() && entry.st_uid != 0) {
            ::close(dir);
            return fail("it is a link of user " + std::to_string(entry.st_uid) + " in " + folder +
                        ", a folder that everybody may write to; not followed");
        }
        followLink = true;
    }
    // Non-blocking: a FIFO without a reader fails at once (ENXIO) instead of
    // waiting for one.
    const int flags = O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK |
                      (followLink ? 0 : O_NOFOLLOW);
    // Only the user reads a new file: a command line or a record may say more
    // than others on the machine need to know.
    const int fd = ::openat(dir, name.empty() ? "." : name.c_str(), flags, 0600);
    const int openError = errno;
    ::close(dir);
    if (fd < 0) {
        if (openError == ENXIO) return fail("it is a FIFO (named pipe) that nobody reads");
        if (openError == ELOOP) return fail("it is a link, and links are not followed there");
        return fail(std::strerror(openError));
    }
    if (const std::string why = unsuitable(fd); !why.empty()) {
        ::close(fd);
        return fail(why);
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    file_ = fd;
    path_ = path;
    return true;
}

bool LogFile::append(const std::string& line) {
    // O_APPEND keeps a whole line in one piece, also against other processes.
    // A line the file takes only in part (a full disk, the size limit) is
    // taken back: the file holds whole lines only.
    const int fd = static_cast<int>(file_);
    size_t done = 0;
    off_t start = -1;
    while (done < line.size()) {
        const ssize_t w = ::write(fd, line.data() + done, line.size() - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            if (writeError_.empty()) writeError_ = w < 0 ? std::strerror(errno) : "nothing written";
            if (done > 0 && start >= 0) {
                struct stat st {};
                // Only when nobody appended after the piece.
                if (::fstat(fd, &st) == 0 && st.st_size == start + static_cast<off_t>(done))
                    [[maybe_unused]] const int rc = ::ftruncate(fd, start);
            }
            return false;
        }
        if (done == 0) {
            const off_t end = ::lseek(fd, 0, SEEK_CUR);
            start = end < 0 ? -1 : end - w;
        }
        done += static_cast<size_t>(w);
    }
    return true;
}

}  // namespace quillet::cli
