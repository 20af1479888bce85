// What the simulated device's record says about one transfer.
//
// Measured time: per segment, from the moment the first data request starts
// on the line (its last byte's time less its own line time) to the moment
// the segment's closing zero-length request has left the line; summed over
// the segments. The status frame, the pauses between segments and the
// device's own delays are outside it.
//
// Line time: the bytes inside that span at 10 bits a byte: every request
// (5 bytes, the closing ones included) plus every data byte asked for.
// Protocol limit: the line time plus the pauses the protocol itself demands
// (1 ms before each block at 115200, none at other rates).
//
// Stretch: how much longer the answers took to come in than their own line
// time (first byte to last byte), summed: a host that trickles its blocks.
//
// Turnaround of a request: answerMs - sentMs, from the request's last byte on
// the line to the arrival of the answer's first byte, so it contains that
// byte's own line time (and at 115200 the demanded 1 ms pause).
#pragma once

#include <cstdint>

#include "sim/HostSeen.h"

namespace quillet::bench {

struct Spread {
    double median = 0, p99 = 0, max = 0;  // ms
};

struct Figures {
    uint32_t requests = 0;  // answered ones, closing requests not counted
    uint64_t dataBytes = 0;
    double measuredSeconds = 0;
    double lineSeconds = 0;
    double limitSeconds = 0;
    double stretchSeconds = 0;
    Spread turnaround;
};

Figures figuresOf(const sim::UploadSeen& upload, uint32_t baud, double pauseMsPerBlock);

}  // namespace quillet::bench
