// An append-only text file: the --log file (every log line of every port,
// with a local timestamp and the port) and the --report file (one record a
// line). Each line is appended whole with one write.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "records/BoardRecord.h"

namespace quillet::cli {

// "2026-12-13T10:00:00.123": local time, ISO 8601, milliseconds.
std::string localTimestamp(std::chrono::system_clock::time_point t);
// "2026-12-13T10:00:00.123Z": UTC, ISO 8601, milliseconds (as in the records).
using records::utcTimestamp;

class LogFile {
  public:
    LogFile() = default;
    ~LogFile();
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    // Opens (creating it if need be) for appending; false with `error` set on failure.
    bool open(const std::string& path, std::string& error);
    bool isOpen() const { return file_ != kClosed; }
    const std::string& path() const { return path_; }
    // "<timestamp> [port] text\n" in one append. Callers serialise. False when
    // the file is open and the line could not be written.
    bool write(const std::string& port, const std::string& text,
               std::chrono::system_clock::time_point at = std::chrono::system_clock::now());
    // `line` and "\n" in one append.
    bool writeLine(const std::string& line);
    // The system's words for the first failed write; empty while all went well.
    const std::string& writeError() const { return writeError_; }

  private:
    // The whole line in one write at the end of the file, also against other
    // processes; false with writeError_ set on failure.
    bool append(const std::string& line);

    // The open file: a descriptor on POSIX, a HANDLE on Windows.
    static constexpr std::intptr_t kClosed = -1;
    std::intptr_t file_ = kClosed;
    std::string path_;
    std::string writeError_;
};

}  // namespace quillet::cli
