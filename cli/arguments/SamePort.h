// Ports given under different names that lead to the same device
// (ttyUSB0 and /dev/ttyUSB0, a published link and its pseudo-terminal): two
// engines on one device would only find it "in use", so the run refuses them
// at the start, before any port is opened.
#pragma once

#include <string>
#include <vector>

namespace quillet::cli {

// "ttyUSB0 and /dev/ttyUSB0 are the same device" for the first such pair,
// "" when every port is a device of its own (or cannot be told now).
std::string sameDeviceTwice(const std::vector<std::string>& ports);

}  // namespace quillet::cli
