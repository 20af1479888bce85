// The table at the end of a run with several ports or --repeat, and the exit status.
#pragma once

#include <string>
#include <vector>

#include "cli/PortRunner.h"

namespace quillet::cli {

constexpr int kExitFinished = 0;  // every upload finished
constexpr int kExitFailed = 1;    // an upload failed, was cancelled or declined
constexpr int kExitBadArguments = 2;

// Header and one line per row, each ending in '\n'.
std::string summaryTable(const std::vector<UploadRow>& rows);
const char* outcomeName(UploadRow::Outcome outcome);
int exitStatus(const std::vector<UploadRow>& rows);

}  // namespace quillet::cli
