// The progress line on a terminal: one line for all ports, redrawn in place.
#pragma once

#include <string>
#include <vector>

namespace quillet::cli {

struct PortProgress {
    enum class Phase { Idle, Waiting, Identifying, Transfer, Finishing, Done };
    std::string port;
    Phase phase = Phase::Idle;
    int pos = 0;             // gauge position: attempts while waiting, file offset in transfer
    int max = 0;             // gauge maximum
    double bytesPerSec = 0;  // transfer only
};

// The line, cut to `width` columns. One port: bar, percentage, bytes, rate.
// Several: a short state per port and the summed rate.
std::string renderProgress(const std::vector<PortProgress>& ports, int width);

}  // namespace quillet::cli
