/*
 * On POSIX the arguments are copied unchanged, program name included.
 */
#include "cli/arguments/Arguments.h"

namespace quillet::cli {

std::vector<std::string> utf8Arguments(int argc, char** argv) {
    return std::vector<std::string>(argv, argv + argc);
}

}  // namespace quillet::cli
