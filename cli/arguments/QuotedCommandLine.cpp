#include "cli/arguments/QuotedCommandLine.h"

namespace quillet::cli {

namespace {

std::string posixQuoted(const std::string& arg) {
    const bool plain = !arg.empty() && arg.find_first_not_of(
                                           "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                           "0123456789-_./=:,+@%") == std::string::npos;
    if (plain) return arg;
    std::string out = "'";
    for (const char c : arg) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// As the C runtime splits a command line: inside double quotes a quote is
// written \" and the backslashes right before a quote are doubled; all
// other backslashes stay single.
std::string cmdQuoted(const std::string& arg) {
    const bool plain = !arg.empty() && arg.find_first_of(" \t\"&|<>^()%!;,=") == std::string::npos;
    if (plain) return arg;
    std::string out = "\"";
    size_t backslashes = 0;
    for (const char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        out.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        backslashes = 0;
        out += c;
    }
    out.append(2 * backslashes, '\\');
    return out + "\"";
}

}  // namespace

std::string quotedCommandLine(const std::vector<std::string>& args, QuoteStyle style) {
    std::string line;
    for (const auto& arg : args) {
        if (!line.empty()) line += ' ';
        line += style == QuoteStyle::Cmd ? cmdQuoted(arg) : posixQuoted(arg);
    }
    return line;
}

}  // namespace quillet::cli
