// The program's arguments as UTF-8, on every system. On Windows they come
// from the wide command line (argv holds only what the ANSI code page can
// say), and the console is set to show UTF-8 for as long as the program runs.
#pragma once

#include <string>
#include <vector>

namespace quillet::cli {

std::vector<std::string> utf8Arguments(int argc, char** argv);

}  // namespace quillet::cli
