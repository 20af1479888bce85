#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "cli/outputs/LogFile.h"

namespace quillet::cli {

LogFile::~LogFile() {
    if (isOpen()) ::close(static_cast<int>(file_));
}

bool LogFile::open(const std::string& path, std::string& error) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    file_ = fd;
    path_ = path;
    return true;
}

bool LogFile::append(const std::string& line) {
    // O_APPEND keeps a whole line in one piece, also against other processes.
    const int fd = static_cast<int>(file_);
    size_t done = 0;
    while (done < line.size()) {
        const ssize_t w = ::write(fd, line.data() + done, line.size() - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            if (writeError_.empty()) writeError_ = w < 0 ? std::strerror(errno) : "nothing written";
            return false;
        }
        done += static_cast<size_t>(w);
    }
    return true;
}

}  // namespace quillet::cli
