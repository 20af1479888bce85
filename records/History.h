// A history of records as a person or a program reads it, written as the
// records are read: a history of millions never lies in memory whole.
// Every text in it may come from outside (a device, another station's
// command line, a server): none reaches the reader's terminal as a control.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "records/Record.h"

namespace quillet::records {

enum class HistoryFormat { Table, Json, Csv };

std::optional<HistoryFormat> historyFormat(const std::string& name);

// A table with a header and aligned columns (the widths those of the first
// rows; a longer text later pushes the rest of its line); one JSON object a
// line (the --report field names, plus id, station and operator); or CSV with
// a header row (RFC 4180, CRLF line ends).
class HistoryWriter {
  public:
    // `out` takes the text piece by piece; it may throw to stop.
    using Out = std::function<void(const std::string&)>;
    HistoryWriter(HistoryFormat format, Out out);
    void add(const Record& record);
    // A record as stored (its JSON text): unparsed for the JSON format.
    void addText(const std::string& json);
    // The rows still held, and the table's count line.
    void end();

    // How many rows the table holds back to find its columns' widths.
    static constexpr size_t kWidthRows = 1000;

  private:
    void tableRows();

    HistoryFormat format_;
    Out out_;
    size_t count_ = 0;
    std::vector<std::vector<std::string>> held_;  // table rows not yet written
    std::vector<size_t> width_;                   // set once the first rows are out
};

// The whole text at once, for a few records.
std::string formatHistory(const std::vector<Record>& records, HistoryFormat format);

}  // namespace quillet::records
