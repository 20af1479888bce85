// The --report records: one JSON object a line (JSON Lines) for each board,
// made by the records' own making (records/BoardRecord.h) and named after this
// program.
#pragma once

#include <string>
#include <vector>

#include "cli/Types.h"
#include "records/BoardRecord.h"

namespace quillet::cli {

using records::BoardRecord;
using records::ImageInfo;

// "quillet-cli 0.0.1.2"
std::string programVersion();

// The record as one line of JSON, without the line end.
std::string recordLine(const BoardRecord& board, const ImageInfo& image);

// The lines of `records` (kept by a run that was killed) that the --report
// file at `path` (UTF-8) lacks: a board is known there by its port and start.
std::vector<std::string> linesMissingFrom(const std::string& path,
                                          const std::vector<records::Record>& records);

}  // namespace quillet::cli
