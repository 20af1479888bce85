#include "station/StoppableChannel.h"

namespace quillet::station {

void StoppableChannel::reset() {
    engaged_ = false;
    cancelled_ = false;
}

int StoppableChannel::get(uint8_t* buf, int count) {
    if (!engaged_ && (cancelled_ || stop_.load())) {
        cancelled_ = true;
        return 0;
    }
    return inner_->get(buf, count);
}

uint32_t StoppableChannel::writeOnce(const uint8_t* data, uint32_t n) {
    if (!engaged_) {
        if (cancelled_ || stop_.load() || (gate_ && !gate_())) {
            cancelled_ = true;
            return 0;
        }
        engaged_ = true;
    }
    // send() has already cut the block to this channel's chunk size: the inner
    // channel writes it as it is.
    return inner_->writeOnce(data, n);
}

}  // namespace quillet::station
