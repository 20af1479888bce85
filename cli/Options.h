// Command-line options of quillet-cli.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quillet::cli {

struct Options {
    std::string port;
    std::string baud = "4000000";
    std::string file;
    bool yes = false;
    bool help = false;
};

// The speeds the tool offers, in list order.
extern const std::vector<std::string> kSpeeds;

// Parses argv; on a bad argument returns nothing and sets `error`.
std::optional<Options> parseOptions(int argc, char** argv, std::string& error);

std::string usage();

}  // namespace quillet::cli
