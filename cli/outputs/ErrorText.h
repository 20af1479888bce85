// What an upload's error code means, in words for the operator: the lines
// shown on stderr after the "Error:N" log line.
#pragma once

#include <string>
#include <vector>

#include "protocol/Upload.h"

namespace quillet::cli {

// What a code means and what to do next, for a command-line user;
// `bootImage` as in protocol::describeError().
std::string describeCode(uint16_t code, bool bootImage = false);

// Nothing for an upload without an error code.
std::vector<std::string> explainError(const protocol::UploadResult& result,
                                      const std::string& port);

}  // namespace quillet::cli
