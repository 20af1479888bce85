// Who may read the station's pages: the address the server listens on, and
// the token that any address but loopback asks for.
#pragma once

#include <optional>
#include <string>

namespace quillet::web {

struct ListenAddress {
    std::string host = "127.0.0.1";
    int port = 0;  // 0: any free port
};

// "[ADDR:]PORT": "8080", "0.0.0.0:8080", "[::1]:8080". Nothing, with `error`
// set, when it is none of these.
std::optional<ListenAddress> parseListenAddress(const std::string& text, std::string& error);

// 127.0.0.0/8, ::1 and "localhost": only this computer reaches it.
bool isLoopback(const std::string& host);

// A request's Host header names this computer by a loopback name or address
// ("localhost:8080", "127.0.0.1", "[::1]:8080"). A page served on loopback
// without a token answers only these: a web site whose name a resolver points
// at 127.0.0.1 (DNS rebinding) reads nothing through a visitor's browser.
bool loopbackHostHeader(const std::string& host);

// The token from its file: the first line, without spaces around it; 16 to
// 256 of the characters of hex, Base64 and UUIDs. Nothing, with `error` set,
// when the file cannot be read or holds no such token.
std::optional<std::string> readTokenFile(const std::string& path, std::string& error);

// `given` equals `secret`, in a time that depends on the secret's length only.
bool sameToken(const std::string& given, const std::string& secret);

// The token a request carries: "Authorization: Bearer TOKEN", else the
// cookie "quillet_token" (the page's, which its event stream sends too).
std::string requestToken(const std::string& authorization, const std::string& cookies);

}  // namespace quillet::web
