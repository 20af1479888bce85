/*
 * Finds a URI's passwords: the one between the first colon after "://" and the authority's last
 * "@", and each value of a "password=" parameter that follows "?" or "&". passwordsIn returns them
 * as written; maskedUrl puts "***" in place of each non-empty one.
 */
#include "records/MaskedUrl.h"

#include <algorithm>
#include <utility>

namespace quillet::records {

namespace {

// Where the authority (user:password@host:port) of a URI ends.
size_t authorityEnd(const std::string& url, size_t from) {
    const size_t end = url.find_first_of("/?#", from);
    return end == std::string::npos ? url.size() : end;
}

// Where the password texts of a URI are: (start, length) of each.
std::vector<std::pair<size_t, size_t>> passwordSpans(const std::string& url) {
    std::vector<std::pair<size_t, size_t>> found;
    const size_t scheme = url.find("://");
    if (scheme != std::string::npos) {
        const size_t from = scheme + 3;
        const size_t end = authorityEnd(url, from);
        const size_t at = end > from ? url.rfind('@', end - 1) : std::string::npos;
        if (at != std::string::npos && at >= from) {
            const size_t colon = url.find(':', from);
            if (colon != std::string::npos && colon < at) found.emplace_back(colon + 1, at - colon - 1);
        }
    }
    for (size_t p = url.find("password="); p != std::string::npos;
         p = url.find("password=", p + 1)) {
        // "xpassword=" or a "password=" at the very start is no parameter.
        if (p == 0 || (url[p - 1] != '?' && url[p - 1] != '&')) continue;
        const size_t start = p + 9;
        const size_t end = std::min(url.find_first_of("&#", start), url.size());
        found.emplace_back(start, end - start);
    }
    return found;
}

}  // namespace

std::vector<std::string> passwordsIn(const std::string& url) {
    std::vector<std::string> out;
    for (const auto& [start, length] : passwordSpans(url)) out.push_back(url.substr(start, length));
    return out;
}

std::string maskedUrl(const std::string& url) {
    auto spans = passwordSpans(url);
    std::sort(spans.begin(), spans.end());
    std::string out = url;
    // Back to front: each replacement changes the text's length, so the spans before it keep their
    // offsets.
    for (auto it = spans.rbegin(); it != spans.rend(); ++it)
        if (it->second > 0) out.replace(it->first, it->second, "***");
    return out;
}

}  // namespace quillet::records
