/*
 * Builds the data requests a simulated device makes to pull one segment. Blocks are laid out from
 * offset 0 by a stride, each doubled for Repeated, and for Shuffled the finished list is reordered
 * in place by a seeded Fisher-Yates.
 */
#include "sim/RequestPlan.h"

#include <algorithm>
#include <random>

namespace quillet::sim {

std::vector<Block> planRequests(uint32_t segmentLength, uint16_t blockSize, RequestOrder order,
                                uint32_t seed) {
    const uint32_t size = std::max<uint16_t>(blockSize, 1);
    // Overlapping steps by half a block, so each block shares its second half with the next one;
    // for example, a size of 256 gives a stride of 128.
    const uint32_t stride =
        order == RequestOrder::Overlapping ? std::max<uint32_t>(size / 2, 1) : size;
    std::vector<Block> plan;
    for (uint32_t at = 0; at < segmentLength; at += stride) {
        const auto length = static_cast<uint16_t>(std::min(size, segmentLength - at));
        plan.push_back({at, length});
        if (order == RequestOrder::Repeated) plan.push_back({at, length});
        // Stops at the block that reaches the end, so Overlapping adds no block lying wholly
        // inside the last one: with length 300, size 256 and stride 128, this gives blocks (0,
        // 256) and (128, 172) only.
        if (at + length >= segmentLength) break;
    }
    if (order == RequestOrder::Shuffled) {
        // Own Fisher-Yates: the same seed gives the same order with every library.
        std::mt19937 rng(seed);
        for (size_t i = plan.size(); i > 1; --i) std::swap(plan[i - 1], plan[rng() % i]);
    }
    return plan;
}

}  // namespace quillet::sim
