// The --log file: every log line of every port, with a local timestamp and the
// port, appended as a whole line with one write.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace quillet::cli {

// "2026-12-13T10:00:00.123": local time, ISO 8601, milliseconds.
std::string localTimestamp(std::chrono::system_clock::time_point t);

class LogFile {
  public:
    LogFile() = default;
    ~LogFile();
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    // Opens (creating it if need be) for appending; false with `error` set on failure.
    bool open(const std::string& path, std::string& error);
    bool isOpen() const { return file_ != kClosed; }
    // "<timestamp> [port] text\n" in one append. Callers serialise.
    void write(const std::string& port, const std::string& text);

  private:
    // The whole line in one write at the end of the file, also against other processes.
    void append(const std::string& line);

    // The open file: a descriptor on POSIX, a HANDLE on Windows.
    static constexpr std::intptr_t kClosed = -1;
    std::intptr_t file_ = kClosed;
};

}  // namespace quillet::cli
