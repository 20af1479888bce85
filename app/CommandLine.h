// The window's command line: `--version` and `--help` are answered on
// standard output without opening the window (nor needing a display).
#pragma once

#include <optional>

namespace quillet::app {

// "quillet 0.0.1.2".
const char* programVersion();

// The exit status when the command line asked for an answer instead of the
// window (given on standard output, or an error on standard error); nothing
// when the window is to open. Other arguments are the toolkit's (-platform
// and such).
std::optional<int> answerCommandLine(int argc, char** argv);

}  // namespace quillet::app
