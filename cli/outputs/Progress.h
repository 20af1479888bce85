// The progress line on a terminal: one line for all ports, redrawn in place.
#pragma once

#include <string>
#include <vector>

#include "cli/Types.h"

namespace quillet::cli {

// The line, cut to `width` columns. One port: bar, percentage, bytes, rate.
// Several: a short state per port and the summed rate.
std::string renderProgress(const std::vector<PortProgress>& ports, int width);

}  // namespace quillet::cli
