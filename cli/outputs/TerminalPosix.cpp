#include <sys/ioctl.h>
#include <unistd.h>

#include "cli/outputs/Terminal.h"

namespace quillet::cli {

bool canDrawProgress(std::FILE* f) {
    return ::isatty(fileno(f)) == 1;
}

int terminalWidth(std::FILE* f) {
    winsize ws{};
    if (::ioctl(fileno(f), TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
    return 80;
}

}  // namespace quillet::cli
