/*
 * Appends timestamped lines to the log file through a raw POSIX descriptor. open() creates the
 * file or appends to it with O_APPEND, write() builds each line from localTimestamp and the port,
 * and the destructor closes the descriptor. Until open() succeeds, write() does nothing.
 */
#include "cli/LogFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace quillet::cli {

std::string localTimestamp(std::chrono::system_clock::time_point t) {
    using namespace std::chrono;
    const std::time_t secs = system_clock::to_time_t(t);
    // Milliseconds within the second. For a time before the epoch the remainder is negative, so it
    // is lifted by 1000 below: -250 becomes 750.
    const auto ms = duration_cast<milliseconds>(t.time_since_epoch()).count() % 1000;
    std::tm local{};
    localtime_r(&secs, &local);
    char text[40];
    const size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    std::snprintf(text + n, sizeof text - n, ".%03d", static_cast<int>(ms < 0 ? ms + 1000 : ms));
    return text;
}

LogFile::~LogFile() {
    if (fd_ >= 0) ::close(fd_);
}

bool LogFile::open(const std::string& path, std::string& error) {
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd_ < 0) error = "cannot open log file " + path + ": " + std::strerror(errno);
    return fd_ >= 0;
}

void LogFile::write(const std::string& port, const std::string& text) {
    if (fd_ < 0) return;
    const std::string line =
        localTimestamp(std::chrono::system_clock::now()) + " [" + port + "] " + text + "\n";
    // O_APPEND keeps a whole line in one piece, also against other processes.
    size_t done = 0;
    while (done < line.size()) {
        const ssize_t w = ::write(fd_, line.data() + done, line.size() - done);
        // An interrupted write is retried. Any other error, or a write of zero bytes, silently
        // drops the rest of the line.
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return;
        done += static_cast<size_t>(w);
    }
}

}  // namespace quillet::cli
