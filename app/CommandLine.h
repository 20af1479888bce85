// The window's command line: `--version` and `--help` are answered on
// standard output without opening the window (nor needing a display).
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quillet::app {

// "quillet 0.0.1.2".
const char* programVersion();

// The exit status when the command line asked for an answer instead of the
// window (given on standard output, or an error on standard error); nothing
// when the window is to open. Other arguments are the toolkit's (-platform
// and such).
// Options of two dashes other than ours are refused (status 2).
std::optional<int> answerCommandLine(int argc, char** argv);

// What is left once the toolkit took its options: one image file at most
// (into `file`), no option. The exit status when refused (said on standard
// error), else nothing.
std::optional<int> refuseArguments(const std::vector<std::string>& rest, std::string& file);

// The station window's command line: --station [--port P]... [--file IMAGE] [--start].
struct StationArguments {
    bool station = false;
    std::vector<std::string> ports;
    std::string file;
    bool start = false;
};

// As refuseArguments(), with the station's options (--port, --file and
// --start only after --station; each as `--name VALUE` or `--name=VALUE`).
std::optional<int> readArguments(const std::vector<std::string>& rest, std::string& file,
                                 StationArguments& station);

#ifndef _WIN32
// No desktop to show the window on: said on standard error, status 3 (instead
// of the toolkit's abort).
std::optional<int> refuseWithoutDesktop(int argc, char** argv);
#endif

}  // namespace quillet::app
