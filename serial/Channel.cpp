/*
 * Carries out the start gate and chunked sending that every backend shares. send() cuts a block
 * into chunks and asks mayWrite() before each one. get() returns nothing under a stop request
 * until a byte has gone out. resetStart() clears both flags before the next upload.
 */
#include "serial/Channel.h"

#include "serial/SystemChannel.h"

namespace quillet::serial {

bool Channel::send(const uint8_t* data, uint32_t len) {
    uint32_t sent = 0;
    uint64_t total = 0;
    while (sent < len) {
        // Example: 5000 bytes with a chunk size of 2048 go out as 2048, 2048 and 904.
        const uint32_t n = (len - sent <= chunk_) ? len - sent : chunk_;
        if (mayWrite()) total += writeOnce(data + sent, n);
        sent += n;
    }
    return total == len;
}

int Channel::get(uint8_t* buf, int count) {
    if (!engaged_ && (cancelled_ || (stop_ && stop_->load()))) {
        cancelled_ = true;
        return 0;
    }
    return readOnce(buf, count);
}

void Channel::setStartGate(const std::atomic<bool>* stop, std::function<bool()> allow) {
    stop_ = stop;
    allow_ = std::move(allow);
}

void Channel::resetStart() {
    engaged_ = false;
    cancelled_ = false;
}

bool Channel::mayWrite() {
    if (engaged_) return true;
    if (cancelled_ || (stop_ && stop_->load()) || (allow_ && !allow_())) {
        cancelled_ = true;
        return false;
    }
    engaged_ = true;
    return true;
}

bool speedTaken(uint32_t asked, uint32_t reported) {
    const uint64_t diff = asked > reported ? asked - reported : reported - asked;
    // True when reported is within 2% of asked: with asked 115200 and reported 113636, the
    // difference is 1564, and 1564 × 50 = 78200, which is ≤ 115200.
    return diff * 50 <= asked;
}

}  // namespace quillet::serial
