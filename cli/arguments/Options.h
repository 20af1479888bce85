// Command-line options of quillet-cli.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/Types.h"

namespace quillet::cli {

struct Options {
    std::vector<std::string> ports;  // one upload engine per port, in the order given
    std::string baud = "4000000";
    std::string file;
    std::string logFile;     // empty: no log file
    std::string reportFile;  // empty: no records
    bool yes = false;
    bool help = false;
    bool version = false;
    bool listPorts = false;
    bool repeat = false;
    int repeatCount = 0;        // with repeat: uploads per port, 0 for no limit
    int count = 0;              // with repeat: boards in all, 0 for no limit
    double timeoutSeconds = 0;  // with repeat: end after so long without a board, 0: never
    std::string serve;       // with repeat: [ADDR:]PORT of the station's page, "" for none
    std::string serveToken;  // the file of the page's token, "" for none
    DatabaseOptions records;   // the station's records; with --history, --port is a filter
    std::vector<std::string> commandLine;  // argv as given, for the log header
};

// The speeds the tool offers, in list order.
extern const std::vector<std::string> kSpeeds;

// Parses argv; on a bad argument returns nothing and sets `error`. Opens nothing.
// With --history or --sync nothing is uploaded: --port and --file are not asked for.
std::optional<Options> parseOptions(int argc, char** argv, std::string& error);

}  // namespace quillet::cli
