// The data requests with which the device pulls one segment.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/Scenario.h"

namespace quillet::sim {

struct Block {
    uint32_t offset = 0;
    uint16_t length = 0;
};

// Blocks of at most `blockSize` bytes (at least 1) that cover [0, segmentLength)
// in the given order. The closing zero-length request is not part of the plan.
std::vector<Block> planRequests(uint32_t segmentLength, uint16_t blockSize, RequestOrder order,
                                uint32_t seed);

}  // namespace quillet::sim
