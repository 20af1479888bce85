/*
 * Makes --report lines through records::reportLine() with this program's version, and compares a
 * --report file with a killed run's kept records to give the lines of the boards the file lacks.
 */
#include "cli/outputs/ReportLine.h"

#ifndef QUILLET_VERSION
#define QUILLET_VERSION "unknown"
#endif

#include <filesystem>
#include <fstream>
#include <set>

namespace quillet::cli {

std::string programVersion() {
    return std::string("quillet-cli ") + QUILLET_VERSION;
}

std::string recordLine(const BoardRecord& board, const ImageInfo& image) {
    return records::reportLine(board, image, programVersion());
}

std::vector<std::string> linesMissingFrom(const std::string& path,
                                          const std::vector<records::Record>& records) {
    std::vector<std::string> missing;
    // With no records the file is not even opened.
    if (records.empty()) return missing;
    std::set<std::pair<std::string, std::string>> there;  // port, start
    // The UTF-8 path goes through u8string, so names beyond ASCII open too; a file that does not
    // open reads as empty and every record counts as missing.
    std::ifstream in(std::filesystem::path(
        std::u8string(reinterpret_cast<const char8_t*>(path.data()), path.size())));
    for (std::string line; std::getline(in, line);) {
        // Without exceptions a line that does not parse gives a value that is no object and is
        // skipped.
        const auto j = nlohmann::json::parse(line, nullptr, /*allow_exceptions=*/false);
        if (!j.is_object()) continue;  // a line cut short by the kill
        const auto port = j.find("port"), start = j.find("start");
        // A line counts only when both port and start are strings.
        if (port != j.end() && start != j.end() && port->is_string() && start->is_string())
            there.emplace(port->get<std::string>(), start->get<std::string>());
    }
    for (const auto& r : records)
        if (!there.count({r.port, r.start})) missing.push_back(records::reportLine(r));
    return missing;
}

}  // namespace quillet::cli
