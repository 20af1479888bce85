/*
 * Turns argv into Options in one pass and fails on the first unknown or malformed argument, with a
 * message in `error`. After the loop it checks what a run needs: --list-ports alone is enough;
 * otherwise at least one port, a file and a rate from kSpeeds are required.
 */
#include "cli/Options.h"

#include <algorithm>
#include <cctype>

namespace quillet::cli {

const std::vector<std::string> kSpeeds = {"115200", "256000", "921600", "4000000"};

namespace {

// At most nine digits, so std::stoi cannot overflow an int.
bool isCount(const std::string& s) {
    return !s.empty() && s.size() <= 9 &&
           std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
}

}  // namespace

std::optional<Options> parseOptions(int argc, char** argv, std::string& error) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the next argument as the option's value and moves i past it. A missing or empty
        // next argument is an error.
        auto value = [&](std::string& out) {
            if (i + 1 >= argc || std::string(argv[i + 1]).empty()) {
                error = arg + " needs a value";
                return false;
            }
            out = argv[++i];
            return true;
        };
        if (arg == "--port") {
            std::string port;
            if (!value(port)) return std::nullopt;
            if (std::find(o.ports.begin(), o.ports.end(), port) != o.ports.end()) {
                error = "port " + port + " given twice";
                return std::nullopt;
            }
            o.ports.push_back(port);
        } else if (arg == "--baud") {
            if (!value(o.baud)) return std::nullopt;
        } else if (arg == "--file") {
            if (!value(o.file)) return std::nullopt;
        } else if (arg == "--log") {
            if (!value(o.logFile)) return std::nullopt;
        } else if (arg == "--yes") {
            o.yes = true;
        } else if (arg == "--repeat") {
            // The count is optional: the next argument is taken only if it is all digits. So
            // `--repeat --port X` repeats with the count left at its default, while an explicit 0
            // is rejected.
            o.repeat = true;
            if (i + 1 < argc && isCount(argv[i + 1])) {
                o.repeatCount = std::stoi(argv[++i]);
                if (o.repeatCount == 0) {
                    error = "--repeat needs a count of 1 or more";
                    return std::nullopt;
                }
            }
        } else if (arg == "--list-ports") {
            o.listPorts = true;
        } else if (arg == "--help" || arg == "-h") {
            // --help ends parsing at once, so later arguments (even bad ones) and the
            // required-option checks are skipped.
            o.help = true;
            return o;
        } else {
            error = "unknown argument: " + arg;
            return std::nullopt;
        }
    }
    if (o.listPorts) return o;
    if (o.ports.empty()) {
        error = "--port is required";
        return std::nullopt;
    }
    if (o.file.empty()) {
        error = "--file is required";
        return std::nullopt;
    }
    if (std::find(kSpeeds.begin(), kSpeeds.end(), o.baud) == kSpeeds.end()) {
        error = "unsupported rate " + o.baud + " (115200, 256000, 921600 or 4000000)";
        return std::nullopt;
    }
    return o;
}

}  // namespace quillet::cli
