// What an upload's error code means, in words for the operator: the lines
// shown on stderr after the "Error:N" log line.
#pragma once

#include <string>
#include <vector>

#include "protocol/Upload.h"

namespace quillet::cli {

// Nothing for an upload without an error code.
std::vector<std::string> explainError(const protocol::UploadResult& result,
                                      const std::string& port);

}  // namespace quillet::cli
