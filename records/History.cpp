#include "records/History.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <cstdio>

#include "records/OneLine.h"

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

const std::vector<std::string> kTableHead = {"END (UTC)", "STATION", "OPERATOR", "PORT",
                                             "BOARD",     "SERIAL",  "RESULT",   "CODE",
                                             "SECONDS",   "IMAGE",   "SHA-256"};

// A text as a terminal may show it: its controls written out. A device's
// texts arrive so already (their backslashes doubled); the rest (a station's
// name, an operator, a record from a server) may not.
std::string shown(const std::string& text) {
    return oneLine(text, /*keepBackslashes=*/true);
}

// A number as the record's JSON has it: 0.468, 1.0 (a fraction always shown).
std::string decimal(double x) {
    char text[64];
    const auto [end, ec] = std::to_chars(text, text + sizeof text, x);
    if (ec != std::errc()) return "";
    std::string s(text, end);
    if (s.find_first_of(".eE") == std::string::npos && s != "inf" && s != "-inf" && s != "nan")
        s += ".0";
    return s;
}

std::string text(const std::optional<std::string>& value) {
    return value.value_or("");
}

std::string number(const std::optional<long long>& value) {
    return value ? std::to_string(*value) : std::string();
}

// The record's fields by the CSV's column, in kCsvColumns' order; `isText`
// says which of them are texts (numbers are never taken for formulas).
void csvValues(const Record& r, std::string (&v)[std::size(kCsvColumns)],
               bool (&isText)[std::size(kCsvColumns)]) {
    size_t i = 0;
    const auto put = [&](std::string value, bool textValue) {
        v[i] = std::move(value);
        isText[i++] = textValue;
    };
    put(r.id, true);
    put(r.station, true);
    put(text(r.operatorName), true);
    put(r.port, true);
    put(std::to_string(r.board), false);
    put(r.start, true);
    put(r.end, true);
    put(decimal(r.seconds), false);
    put(r.result, true);
    put(std::to_string(r.code), false);
    put(number(r.serial), false);
    put(text(r.bootVersion), true);
    put(text(r.oldApplication), true);
    put(text(r.newApplication), true);
    put(text(r.updaterVersion), true);
    put(text(r.newBootVersion), true);
    put(r.image, true);
    put(std::to_string(r.imageSize), false);
    put(r.imageSha256, true);
    put(r.program, true);
    put(r.duplicateSerial.empty() ? std::string() : Json(r.duplicateSerial).dump(), false);
}

std::string csvField(std::string v, bool isText) {
    // A text starting like a formula is kept as text by a spreadsheet.
    if (isText && !v.empty() &&
        (v[0] == '=' || v[0] == '+' || v[0] == '-' || v[0] == '@' || v[0] == '\t' ||
         v[0] == '\r'))
        v.insert(v.begin(), '\'');
    v = shown(v);
    if (v.find_first_of(",\"") == std::string::npos) return v;
    std::string quoted = "\"";
    for (const char c : v) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

// JSON as written, with the characters that act on a terminal or on the
// line's order (DEL, the C1 controls, U+2028/2029, the bidirectional
// controls) as \u escapes: the same value for a program, inert on a terminal.
std::string inertJson(const std::string& json) {
    if (json.find_first_of("\x7F\xC2\xE2") == std::string::npos) return json;
    std::string out;
    out.reserve(json.size());
    auto escape = [&out](unsigned code) {
        char text[8];
        std::snprintf(text, sizeof text, "\\u%04X", code);
        out += text;
    };
    for (size_t i = 0; i < json.size(); ++i) {
        const auto c = static_cast<unsigned char>(json[i]);
        const auto next = [&](size_t k) {
            return i + k < json.size() ? static_cast<unsigned char>(json[i + k]) : 0u;
        };
        if (c == 0x7F) {
            escape(0x7F);
        } else if (c == 0xC2 && next(1) >= 0x80 && next(1) <= 0x9F) {
            escape(next(1));
            i += 1;
        } else if (c == 0xE2 && next(1) == 0x80 && next(2) >= 0xA8 && next(2) <= 0xAE) {
            escape(0x2000 + (next(2) - 0x80));
            i += 2;
        } else if (c == 0xE2 && next(1) == 0x81 && next(2) >= 0xA6 && next(2) <= 0xA9) {
            escape(0x2040 + (next(2) - 0x80));
            i += 2;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// The end time as the table shows it: "2026-12-13 04:00:15" (UTC).
std::string shortTime(const std::string& stamp) {
    if (stamp.size() < 19) return stamp;
    std::string t = stamp.substr(0, 19);
    t[10] = ' ';
    return t;
}

std::vector<std::string> tableRow(const Record& r) {
    char seconds[32] = "";
    std::snprintf(seconds, sizeof seconds, "%.3f", r.seconds);
    std::vector<std::string> row = {shortTime(r.end),        r.station,
                                    text(r.operatorName),    r.port,
                                    std::to_string(r.board), number(r.serial),
                                    r.result,                std::to_string(r.code),
                                    seconds,                 r.image,
                                    r.imageSha256.substr(0, 12)};
    for (auto& cell : row) cell = shown(cell);
    return row;
}

std::string tableLine(const std::vector<std::string>& cells, const std::vector<size_t>& width) {
    std::string s;
    for (size_t c = 0; c < cells.size(); ++c) {
        s += cells[c];
        if (c + 1 < cells.size())
            s += std::string(width[c] > cells[c].size() ? width[c] - cells[c].size() + 2 : 2, ' ');
    }
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s + "\n";
}

}  // namespace

std::optional<HistoryFormat> historyFormat(const std::string& name) {
    if (name == "table") return HistoryFormat::Table;
    if (name == "json") return HistoryFormat::Json;
    if (name == "csv") return HistoryFormat::Csv;
    return std::nullopt;
}

HistoryWriter::HistoryWriter(HistoryFormat format, Out out)
    : format_(format), out_(std::move(out)) {
    if (format_ == HistoryFormat::Csv) {
        std::string head;
        for (const char* c : kCsvColumns) head += std::string(head.empty() ? "" : ",") + c;
        out_(head + "\r\n");
    }
}

void HistoryWriter::add(const Record& r) {
    ++count_;
    switch (format_) {
        case HistoryFormat::Table:
            if (width_.empty()) {
                held_.push_back(tableRow(r));
                if (held_.size() >= kWidthRows) tableRows();
            } else {
                out_(tableLine(tableRow(r), width_));
            }
            return;
        case HistoryFormat::Json:
            out_(inertJson(recordText(r)) + "\n");
            return;
        case HistoryFormat::Csv: {
            std::string values[std::size(kCsvColumns)];
            bool isText[std::size(kCsvColumns)];
            csvValues(r, values, isText);
            std::string row;
            for (size_t c = 0; c < std::size(kCsvColumns); ++c)
                row += (c == 0 ? "" : ",") + csvField(std::move(values[c]), isText[c]);
            out_(row + "\r\n");
            return;
        }
    }
}

void HistoryWriter::addText(const std::string& json) {
    // The stored text as it is, when it is one object on one line without a
    // raw control (what this program and a server's json column store); else
    // parsed and written anew.
    const bool asStored = format_ == HistoryFormat::Json && json.size() >= 2 &&
                          json.front() == '{' && json.back() == '}' &&
                          std::none_of(json.begin(), json.end(), [](char c) {
                              return static_cast<unsigned char>(c) < 0x20;
                          });
    if (!asStored) return add(recordFromText(json));
    ++count_;
    out_(inertJson(json) + "\n");
}

void HistoryWriter::tableRows() {
    width_.assign(kTableHead.size(), 0);
    for (size_t c = 0; c < kTableHead.size(); ++c) {
        width_[c] = kTableHead[c].size();
        for (const auto& row : held_) width_[c] = std::max(width_[c], row[c].size());
    }
    std::string text = tableLine(kTableHead, width_);
    for (const auto& row : held_) text += tableLine(row, width_);
    held_.clear();
    held_.shrink_to_fit();
    out_(text);
}

void HistoryWriter::end() {
    if (format_ != HistoryFormat::Table) return;
    if (width_.empty()) tableRows();
    out_(std::to_string(count_) + (count_ == 1 ? " record\n" : " records\n"));
}

std::string formatHistory(const std::vector<Record>& records, HistoryFormat format) {
    std::string out;
    HistoryWriter writer(format, [&out](const std::string& text) { out += text; });
    for (const auto& r : records) writer.add(r);
    writer.end();
    return out;
}

}  // namespace quillet::records
