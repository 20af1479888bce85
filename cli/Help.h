// The --help text (the manual page as plain text) and the error code table in it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quillet::cli {

// Every code an upload can end with but the segment status range 2305..2559.
extern const std::vector<uint16_t> kErrorCodes;

std::string usageLine();
std::string helpText();

}  // namespace quillet::cli
