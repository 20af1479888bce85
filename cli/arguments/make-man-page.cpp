// Build-time tool: writes quillet-cli's manual page, made from its --help text,
// to the file given.
#include <cstdio>
#include <fstream>

#include "cli/arguments/Help.h"
#include "cli/arguments/ManPage.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-man-page OUTPUT\n");
        return 2;
    }
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out << quillet::cli::manPage(quillet::cli::helpText(), QUILLET_VERSION);
    out.close();
    if (!out) {
        std::fprintf(stderr, "make-man-page: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
