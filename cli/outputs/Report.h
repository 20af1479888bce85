// The --report records: one JSON object a line (JSON Lines) for each board,
// and what they say about the image and the program.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "cli/Types.h"

namespace quillet::cli {

struct BoardRecord {
    std::string port;
    int board = 0;       // 1, 2, ... on this port
    std::string result;  // finished, failed, cancelled, cut
    uint16_t code = 0;
    std::optional<uint32_t> serialNumber;
    BoardState state;
    std::chrono::system_clock::time_point endedAt{};
    double seconds = 0;  // from "Device connected." to the end
};

// "quillet-cli 0.0.1.2"
std::string programVersion();

// The record as one line of JSON, without the line end. Texts from the device
// are one-line texts (oneLine()), as in the log.
std::string recordLine(const BoardRecord& board, const ImageInfo& image);

}  // namespace quillet::cli
