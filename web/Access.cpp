/*
 * Decides who may reach the web server: it parses the --serve listen address, recognises loopback
 * hosts and Host headers, loads the --serve-token secret and checks a request's token against it.
 * A request's token comes from requestToken and is compared by sameToken with the text
 * readTokenFile returned.
 */
#include "web/Access.h"

#include <algorithm>
#include <cctype>
#include <fstream>

namespace quillet::web {

namespace {

// The characters a token may hold. The page's login form checks the same set before it sets its
// cookie.
bool tokenChar(unsigned char c) {
    return std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~' || c == '+' ||
           c == '/' || c == '=';
}

// Strips spaces, tabs, CR and LF at both ends, so a token file saved with CRLF still yields its
// token. Text made only of these gives "".
std::string trimmed(const std::string& s) {
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    const auto last = s.find_last_not_of(" \t\r\n");
    return s.substr(first, last - first + 1);
}

}  // namespace

std::optional<ListenAddress> parseListenAddress(const std::string& text, std::string& error) {
    ListenAddress a;
    std::string portText = text;
    // "[::1]:8080" gives host "::1" and port text "8080". A leading bracket without "]:" after it
    // is refused.
    if (!text.empty() && text[0] == '[') {
        const auto close = text.find("]:");
        if (close == std::string::npos) {
            error = "--serve " + text + ": an IPv6 address is written [ADDR]:PORT";
            return std::nullopt;
        }
        a.host = text.substr(1, close - 1);
        portText = text.substr(close + 2);
    } else if (const auto colon = text.rfind(':'); colon != std::string::npos) {
        a.host = text.substr(0, colon);
        portText = text.substr(colon + 1);
        // "::1:8080" splits at its last colon into host "::1". That host still holds a colon, so
        // an unbracketed IPv6 address is refused rather than guessed at.
        if (a.host.find(':') != std::string::npos) {
            error = "--serve " + text + ": an IPv6 address is written [ADDR]:PORT";
            return std::nullopt;
        }
    }
    // Allowing at most five digits keeps std::stoi from throwing, and the short-circuit means it
    // never sees non-digits. ":8080" passes this check but then fails on its empty host.
    const bool digits = !portText.empty() && portText.size() <= 5 &&
                        std::all_of(portText.begin(), portText.end(),
                                    [](unsigned char c) { return std::isdigit(c) != 0; });
    if (!digits || std::stoi(portText) > 65535 || a.host.empty()) {
        error = "--serve needs [ADDR:]PORT (a port of 0 to 65535), not \"" + text + "\"";
        return std::nullopt;
    }
    a.port = std::stoi(portText);
    return a;
}

bool isLoopback(const std::string& host) {
    if (host == "localhost" || host == "::1") return true;
    // 127.x.y.z, written in full.
    if (host.rfind("127.", 0) != 0) return false;
    int dots = 0;
    for (const char c : host) {
        if (c == '.')
            ++dots;
        else if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
    }
    return dots == 3;
}

bool loopbackHostHeader(const std::string& host) {
    std::string name = host;
    if (!name.empty() && name[0] == '[') {
        const auto close = name.find(']');
        if (close == std::string::npos) return false;
        name = name.substr(1, close - 1);
    } else if (const auto colon = name.rfind(':'); colon != std::string::npos) {
        name = name.substr(0, colon);
    }
    // Lowercasing lets "LocalHost:8080" match "localhost".
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return isLoopback(name);
}

std::optional<std::string> readTokenFile(const std::string& path, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "--serve-token " + path + ": cannot be read";
        return std::nullopt;
    }
    std::string line;
    // Only the first line counts. An empty file gives "", which fails the length check below.
    std::getline(in, line);
    const std::string token = trimmed(line);
    if (token.size() < 16 || token.size() > 256 ||
        !std::all_of(token.begin(), token.end(),
                     [](unsigned char c) { return tokenChar(c); })) {
        error = "--serve-token " + path +
                ": its first line must be a token of 16 to 256 letters, digits and -_.~+/= "
                "(for example from: openssl rand -hex 32)";
        return std::nullopt;
    }
    return token;
}

bool sameToken(const std::string& given, const std::string& secret) {
    // A length mismatch sets diff up front, yet the loop still runs over the whole secret and
    // reads 0 past the end of given. The time therefore never depends on where the two texts
    // differ.
    unsigned diff = given.size() == secret.size() ? 0u : 1u;
    for (size_t i = 0; i < secret.size(); ++i) {
        const unsigned char g = i < given.size() ? static_cast<unsigned char>(given[i]) : 0;
        diff |= g ^ static_cast<unsigned char>(secret[i]);
    }
    // An empty secret matches nothing, not even an empty given.
    return diff == 0 && !secret.empty();
}

std::string requestToken(const std::string& authorization, const std::string& cookies) {
    constexpr const char* kBearer = "Bearer ";
    // The prefix is case-sensitive, and 7 is the length of "Bearer ". A Bearer header wins, and
    // the cookies are then not read.
    if (authorization.rfind(kBearer, 0) == 0) return trimmed(authorization.substr(7));
    size_t start = 0;
    // The <= lets an empty cookie string be read once, as an empty pair. After the last pair,
    // start becomes size+1 and the loop ends.
    while (start <= cookies.size()) {
        auto end = cookies.find(';', start);
        if (end == std::string::npos) end = cookies.size();
        const std::string pair = trimmed(cookies.substr(start, end - start));
        constexpr const char* kName = "quillet_token=";
        // 14 is the length of "quillet_token=". The first pair with that name is used.
        if (pair.rfind(kName, 0) == 0) return pair.substr(14);
        start = end + 1;
    }
    return {};
}

}  // namespace quillet::web
