// What the progress line needs to know about the terminal it is drawn on.
#pragma once

#include <cstdio>

namespace quillet::cli {

// True when `f` is a terminal that takes the progress line: carriage return
// and the erase-to-end-of-line escape. On Windows, a console whose escape
// processing is on or could be turned on; a redirection or the NUL device is none.
bool canDrawProgress(std::FILE* f);
// Columns of the terminal behind `f`; 80 when unknown.
int terminalWidth(std::FILE* f);

}  // namespace quillet::cli
