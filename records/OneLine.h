// Texts from the device and from the command line, made fit for a one-line
// log entry: no line breaks or other control characters, valid UTF-8; and the
// times of the records and logs, written one way.
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace quillet::records {

// Backslash becomes "\\"; LF, CR and TAB become "\n", "\r" and "\t"; every other
// byte below 0x20, 0x7F, and every byte of 0x80 or more that is not part of a
// valid UTF-8 sequence become "\xHH" (two upper-case hex digits). The
// characters that act on a terminal or on the line's order become "\uHHHH"
// (four upper-case hex digits): the C1 controls U+0080..U+009F, U+2028 and
// U+2029, and the bidirectional controls U+202A..U+202E and U+2066..U+2069.
// Everything else, UTF-8 sequences included, stays as it is. With
// `keepBackslashes` a backslash stays single (Windows paths as typed).
std::string oneLine(const std::string& text, bool keepBackslashes = false);
// A text the device may not have told: none stays none.
std::optional<std::string> oneLineIfAny(const std::optional<std::string>& text);

// "2026-12-13T10:00:00.123Z": UTC, ISO 8601, milliseconds.
std::string utcTimestamp(std::chrono::system_clock::time_point t);

}  // namespace quillet::records
