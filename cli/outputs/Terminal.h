// What the progress line needs to know about the terminal it is drawn on, and
// whether standard output and standard error are one.
#pragma once

#include <cstdio>

namespace quillet::cli {

// True when `f` is a terminal that takes the progress line: carriage return
// and the erase-to-end-of-line escape. On Windows, a console whose escape
// processing is on or could be turned on; a redirection or the NUL device is none.
bool canDrawProgress(std::FILE* f);
// Columns of the terminal behind `f`; 80 when unknown.
int terminalWidth(std::FILE* f);
// True when `a` and `b` lead to the same file or terminal (2>&1, both on one
// console): their texts then go through one writer, in order.
bool sameOutput(std::FILE* a, std::FILE* b);

}  // namespace quillet::cli
