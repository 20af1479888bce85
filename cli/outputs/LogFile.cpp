/*
 * Formats the local timestamps of the log lines and appends whole lines; a file that is not open
 * takes nothing and reports success.
 */
#include "cli/outputs/LogFile.h"

#include <cstdio>
#include <ctime>

namespace quillet::cli {

namespace {

std::tm localTime(std::time_t secs) {
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &secs);
#else
    localtime_r(&secs, &local);
#endif
    return local;
}

}  // namespace

std::string localTimestamp(std::chrono::system_clock::time_point t) {
    using namespace std::chrono;
    const std::time_t secs = system_clock::to_time_t(t);
    // For a time before the epoch the remainder is negative: -250 is printed as 750, so the field
    // stays within 000 to 999.
    const auto ms = duration_cast<milliseconds>(t.time_since_epoch()).count() % 1000;
    const std::tm local = localTime(secs);
    char text[40];
    const size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    std::snprintf(text + n, sizeof text - n, ".%03d", static_cast<int>(ms < 0 ? ms + 1000 : ms));
    return text;
}

bool LogFile::write(const std::string& port, const std::string& text,
                    std::chrono::system_clock::time_point at) {
    if (!isOpen()) return true;
    return append(localTimestamp(at) + " [" + port + "] " + text + "\n");
}

bool LogFile::writeLine(const std::string& line) {
    if (!isOpen()) return true;
    return append(line + "\n");
}

}  // namespace quillet::cli
