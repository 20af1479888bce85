#include "cli/arguments/ManPage.h"

#include <algorithm>
#include <sstream>

namespace quillet::cli {

namespace {

// The help text indents everything under a heading by this much.
constexpr size_t kBodyIndent = 7;

// One line of text as roff shows it: backslashes and minus signs escaped, and
// a line that would start with a control character kept as text.
std::string roffText(const std::string& line) {
    std::string out;
    if (!line.empty() && (line[0] == '.' || line[0] == '\'')) out += "\\&";
    for (const char c : line) {
        if (c == '\\')
            out += "\\e";
        else if (c == '-')
            out += "\\-";
        else
            out += c;
    }
    return out;
}

bool isHeading(const std::string& line) {
    return !line.empty() && line[0] != ' ';
}

}  // namespace

std::string manPage(const std::string& help, const std::string& version) {
    std::string page =
        ".\\\" Made from quillet-cli --help at build time; edit cli/arguments/Help.cpp.\n"
        ".TH QUILLET-CLI 1 \"2026\" \"Quillet " +
        version + "\" \"User Commands\"\n";
    std::istringstream in(help);
    std::string section;
    bool filling = false;  // inside .nf ... .fi
    int blanks = 0;        // blank lines not yet written: none at a section's end
    for (std::string line; std::getline(in, line);) {
        if (isHeading(line)) {
            if (filling) page += ".fi\n";
            section = line;
            page += ".SH " + section + "\n";
            // NAME stays one plain line: the system's index of pages reads it.
            filling = section != "NAME";
            if (filling) page += ".nf\n";
            blanks = 0;
            continue;
        }
        if (section.empty()) continue;
        // The section's own indent is the page's; deeper indents stay.
        const size_t lead = line.find_first_not_of(' ');
        if (lead == std::string::npos) {
            ++blanks;
            continue;
        }
        page += std::string(blanks, '\n');
        blanks = 0;
        page += roffText(line.substr(std::min(lead, kBodyIndent))) + "\n";
    }
    if (filling) page += ".fi\n";
    return page;
}

}  // namespace quillet::cli
