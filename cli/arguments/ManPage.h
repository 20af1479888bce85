// The manual page, made from the --help text at build time so that the two
// never drift apart: the help text's headings become the page's sections and
// everything under them is kept as laid out.
#pragma once

#include <string>

namespace quillet::cli {

// `help`: helpText() followed by databaseHelpText(), as --help prints them;
// `version`: "0.0.1.2". The whole page in roff (man macros).
std::string manPage(const std::string& help, const std::string& version);

}  // namespace quillet::cli
