// A history of records as a person or a program reads it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "records/Record.h"

namespace quillet::records {

enum class HistoryFormat { Table, Json, Csv };

std::optional<HistoryFormat> historyFormat(const std::string& name);

// The whole text: a table with a header and aligned columns; one JSON object
// a line (the --report field names, plus id, station and operator); or CSV
// with a header row (RFC 4180, CRLF line ends).
std::string formatHistory(const std::vector<Record>& records, HistoryFormat format);

}  // namespace quillet::records
