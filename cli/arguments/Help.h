// The --help text (the manual page as plain text) and the error code table in it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quillet::cli {

// Every code an upload can end with but the segment status range 2305..2559.
extern const std::vector<uint16_t> kErrorCodes;

// What a failure during a boot image's transfer adds to codes 5 to 8 and
// 2305..2559: the bootloader may be half-updated, and what to do with the board.
std::string bootImageNote();

std::string usageLine();
std::string helpText();
// The records' options (--db, --history, ...), printed after helpText().
std::string databaseHelpText();

}  // namespace quillet::cli
