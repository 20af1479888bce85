// Texts a test reads: a file's, split into lines, searched.
#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace quillet::test {

// getline splits on '\n' and drops it, so a final newline adds no empty last line; "a\nb\n" gives
// {"a", "b"}, and any '\r' stays in the line.
inline std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

inline std::string readText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    // If the file could not be opened, nothing is inserted and the result is an empty string, the
    // same as for an empty file.
    s << in.rdbuf();
    return s.str();
}

// An empty `part` is always found.
inline bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

}  // namespace quillet::test
