// Build-time tool: writes quillet-cli's manual page, made from its --help text
// (the upload's part and the records' part), to the file given.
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
    // The page says what --help says: the upload's text and the records' part.
    out << quillet::cli::manPage(quillet::cli::helpText() + quillet::cli::databaseHelpText(),
                                 QUILLET_VERSION);
    out.close();
    if (!out) {
        std::fprintf(stderr, "make-man-page: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
