/*
 * POSIX answers to the terminal questions: isatty() for drawing, the TIOCGWINSZ window size for
 * the width, and the device and inode pair to tell whether two streams are one.
 */
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cli/outputs/Terminal.h"

namespace quillet::cli {

bool canDrawProgress(std::FILE* f) {
    return ::isatty(fileno(f)) == 1;
}

int terminalWidth(std::FILE* f) {
    winsize ws{};
    // A width of zero columns counts as unknown and gives 80.
    if (::ioctl(fileno(f), TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
    return 80;
}

bool sameOutput(std::FILE* a, std::FILE* b) {
    struct stat sa {}, sb{};
    if (::fstat(fileno(a), &sa) != 0 || ::fstat(fileno(b), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace quillet::cli
