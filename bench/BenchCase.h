// One benchmark case: a whole upload of an image through the engine and the
// POSIX channel to the simulated device, which paces the line at the rate.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bench/Figures.h"

namespace quillet::bench {

struct BenchCase {
    uint32_t baud = 921600;
    uint16_t blockSize = 256;
    std::vector<uint8_t> image;
    bool boot = false;
};

struct CaseResult {
    bool ok = false;      // finished, and the device received exactly the image
    std::string failure;  // why not
    Figures figures;
    double cpuSeconds = 0;       // the upload thread's, over the transfer
    double hostWallSeconds = 0;  // the same span on the host's clock
};

CaseResult runCase(const BenchCase& c);

}  // namespace quillet::bench
