#include "records/OneLine.h"

#include <cstdint>
#include <cstdio>
#include <ctime>

namespace quillet::records {

namespace {

// Length of the valid UTF-8 sequence at `at` (no overlongs, no surrogates, at
// most U+10FFFF), or 0.
size_t utf8Length(const std::string& s, size_t at) {
    const auto byte = [&](size_t i) { return static_cast<uint8_t>(s[i]); };
    const uint8_t b = byte(at);
    size_t n = 0;
    uint8_t lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (b >= 0xC2 && b <= 0xDF) {
        n = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
        n = 3;
        if (b == 0xE0) lo = 0xA0;
        if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        n = 4;
        if (b == 0xF0) lo = 0x90;
        if (b == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    if (at + n > s.size()) return 0;
    if (byte(at + 1) < lo || byte(at + 1) > hi) return 0;
    for (size_t i = 2; i < n; ++i)
        if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return 0;
    return n;
}

// The code point of the valid UTF-8 sequence of `n` bytes at `at`.
uint32_t codePoint(const std::string& s, size_t at, size_t n) {
    static const uint8_t lead[] = {0, 0, 0x1F, 0x0F, 0x07};
    uint32_t c = static_cast<uint8_t>(s[at]) & lead[n];
    for (size_t i = 1; i < n; ++i) c = (c << 6) | (static_cast<uint8_t>(s[at + i]) & 0x3F);
    return c;
}

// Characters that act on a terminal or on the text around them rather than
// show: the C1 controls (a terminal takes U+009B as CSI), the line and
// paragraph separators, and the bidirectional embeddings, overrides and
// isolates (which make a line read in another order than it is stored).
bool actsOnText(uint32_t c) {
    return (c >= 0x80 && c <= 0x9F) || c == 0x2028 || c == 0x2029 || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069);
}

}  // namespace

std::string oneLine(const std::string& text, bool keepBackslashes) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        // A run of bytes that show as they are (most texts are one), copied at once.
        size_t plain = i;
        while (plain < text.size()) {
            const auto c = static_cast<uint8_t>(text[plain]);
            if (c < 0x20 || c >= 0x7F || c == '\\') break;
            ++plain;
        }
        if (plain > i) {
            out.append(text, i, plain - i);
            i = plain;
            continue;
        }
        const auto b = static_cast<uint8_t>(text[i]);
        if (b >= 0x80) {
            if (const size_t n = utf8Length(text, i)) {
                const uint32_t c = codePoint(text, i, n);
                i += n;
                if (actsOnText(c)) {
                    out += "\\u";
                    for (int shift = 12; shift >= 0; shift -= 4) out += hex[(c >> shift) & 0xF];
                } else {
                    out.append(text, i - n, n);
                }
                continue;
            }
        }
        ++i;
        if (b == '\\') {
            out += keepBackslashes ? "\\" : "\\\\";
        } else if (b == '\n') {
            out += "\\n";
        } else if (b == '\r') {
            out += "\\r";
        } else if (b == '\t') {
            out += "\\t";
        } else if (b < 0x20 || b >= 0x7F) {
            out += "\\x";
            out += hex[b >> 4];
            out += hex[b & 0xF];
        } else {
            out += static_cast<char>(b);
        }
    }
    return out;
}

std::optional<std::string> oneLineIfAny(const std::optional<std::string>& text) {
    return text ? std::optional(oneLine(*text)) : std::nullopt;
}

std::string utcTimestamp(std::chrono::system_clock::time_point t) {
    using namespace std::chrono;
    const auto ms = floor<milliseconds>(t);
    const std::time_t secs = system_clock::to_time_t(floor<seconds>(ms));
    const auto frac = (ms - floor<seconds>(ms)).count();
    std::tm utc{};
#ifdef _WIN32
    gmtime_s(&utc, &secs);
#else
    gmtime_r(&secs, &utc);
#endif
    char text[40];
    const size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
    std::snprintf(text + n, sizeof text - n, ".%03dZ", static_cast<int>(frac));
    return text;
}

}  // namespace quillet::records
