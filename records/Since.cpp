/*
 * Checks a since time (a date, optionally with a time, seconds and a fraction after T or a space,
 * and an optional Z) and rewrites it in one fixed UTC form with milliseconds; it gives nothing
 * when the text does not parse.
 */
#include <cctype>
#include <cstdio>

#include "records/RecordStore.h"

namespace quillet::records {

std::optional<std::string> sinceStamp(const std::string& text) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, n = 0;
    const char* p = text.c_str();
    // %n has to reach exactly 10, so a one-digit month or day, or a short year, is rejected.
    if (std::sscanf(p, "%4d-%2d-%2d%n", &y, &mo, &d, &n) != 3 || n != 10) return std::nullopt;
    p += n;
    std::string fraction = "000";
    if (*p == 'T' || *p == ' ') {
        int m = 0;
        if (std::sscanf(p + 1, "%2d:%2d%n", &h, &mi, &m) != 2 || m != 5) return std::nullopt;
        p += 1 + m;
        if (*p == ':') {
            if (std::sscanf(p + 1, "%2d%n", &s, &m) != 1 || m != 2) return std::nullopt;
            p += 1 + m;
            if (*p == '.') {
                ++p;
                std::string digits;
                while (std::isdigit(static_cast<unsigned char>(*p))) digits += *p++;
                if (digits.empty()) return std::nullopt;
                // The fraction is cut or padded to milliseconds: .5 gives 500, and .123456 gives
                // 123.
                fraction = (digits + "000").substr(0, 3);
            }
        }
        if (*p == 'Z') ++p;
    }
    // Any text left after the optional Z, or a field out of range, rejects the whole input.
    if (*p != '\0' || mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 60 ||
        y < 1970)
        return std::nullopt;
    char out[96];
    std::snprintf(out, sizeof out, "%04d-%02d-%02dT%02d:%02d:%02d.%sZ", y, mo, d, h, mi, s,
                  fraction.c_str());
    return std::string(out);
}

}  // namespace quillet::records
