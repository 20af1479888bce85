#include "records/History.h"

#include <algorithm>
#include <cstdio>

namespace quillet::records {

namespace {

// Every column of the CSV, in order: the --report fields and the record's own.
const char* const kCsvColumns[] = {"id",
                                   "station",
                                   "operator",
                                   "port",
                                   "board",
                                   "start",
                                   "end",
                                   "seconds",
                                   "result",
                                   "code",
                                   "serial",
                                   "boot_version",
                                   "old_application",
                                   "new_application",
                                   "updater_version",
                                   "new_boot_version",
                                   "image",
                                   "image_size",
                                   "image_sha256",
                                   "program",
                                   "duplicate_serial"};

std::string csvField(const Record& r, const char* name) {
    const auto it = r.fields.find(name);
    std::string v;
    if (it != r.fields.end() && !it->is_null()) {
        if (it->is_string()) {
            v = it->get<std::string>();
            // A device's text starting like a formula is kept as text by a
            // spreadsheet.
            if (!v.empty() && (v[0] == '=' || v[0] == '+' || v[0] == '-' || v[0] == '@'))
                v.insert(v.begin(), '\'');
        } else {
            v = it->dump();
        }
    }
    if (v.find_first_of(",\"\r\n") == std::string::npos) return v;
    std::string quoted = "\"";
    for (const char c : v) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

// The end time as the table shows it: "2026-12-13 04:00:15" (UTC).
std::string shortTime(const std::string& stamp) {
    if (stamp.size() < 19) return stamp;
    std::string t = stamp.substr(0, 19);
    t[10] = ' ';
    return t;
}

std::string table(const std::vector<Record>& records) {
    const std::vector<std::string> head = {"END (UTC)", "STATION", "OPERATOR", "PORT",
                                           "BOARD",     "SERIAL",  "RESULT",   "CODE",
                                           "SECONDS",   "IMAGE",   "SHA-256"};
    std::vector<std::vector<std::string>> rows;
    for (const auto& r : records) {
        char seconds[32] = "";
        if (const auto it = r.fields.find("seconds"); it != r.fields.end() && it->is_number())
            std::snprintf(seconds, sizeof seconds, "%.3f", it->get<double>());
        rows.push_back({shortTime(r.text("end")), r.text("station"), r.text("operator"),
                        r.text("port"), r.text("board"), r.text("serial"), r.text("result"),
                        r.text("code"), seconds, r.text("image"),
                        r.text("image_sha256").substr(0, 12)});
    }
    std::vector<size_t> width(head.size());
    for (size_t c = 0; c < head.size(); ++c) {
        width[c] = head[c].size();
        for (const auto& row : rows) width[c] = std::max(width[c], row[c].size());
    }
    auto line = [&](const std::vector<std::string>& cells) {
        std::string s;
        for (size_t c = 0; c < cells.size(); ++c) {
            s += cells[c];
            if (c + 1 < cells.size()) s += std::string(width[c] - cells[c].size() + 2, ' ');
        }
        while (!s.empty() && s.back() == ' ') s.pop_back();
        return s + "\n";
    };
    std::string out = line(head);
    for (const auto& row : rows) out += line(row);
    out += std::to_string(records.size()) + (records.size() == 1 ? " record\n" : " records\n");
    return out;
}

}  // namespace

std::optional<HistoryFormat> historyFormat(const std::string& name) {
    if (name == "table") return HistoryFormat::Table;
    if (name == "json") return HistoryFormat::Json;
    if (name == "csv") return HistoryFormat::Csv;
    return std::nullopt;
}

std::string formatHistory(const std::vector<Record>& records, HistoryFormat format) {
    std::string out;
    switch (format) {
        case HistoryFormat::Table:
            return table(records);
        case HistoryFormat::Json:
            for (const auto& r : records) out += recordText(r) + "\n";
            return out;
        case HistoryFormat::Csv:
            for (const char* c : kCsvColumns) out += std::string(out.empty() ? "" : ",") + c;
            out += "\r\n";
            for (const auto& r : records) {
                std::string row;
                for (const char* c : kCsvColumns)
                    row += (row.empty() && c == kCsvColumns[0] ? "" : ",") + csvField(r, c);
                out += row + "\r\n";
            }
            return out;
    }
    return out;
}

}  // namespace quillet::records
