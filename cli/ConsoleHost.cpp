#include "cli/ConsoleHost.h"

namespace quillet::cli {

void ConsoleHost::poruka(const std::string& line) {
    out_ << protocol::shownText(line) << '\n' << std::flush;
}

}  // namespace quillet::cli
