#include "serial/Channel.h"

#include "serial/SystemChannel.h"

namespace quillet::serial {

bool Channel::send(const uint8_t* data, uint32_t len) {
    uint32_t sent = 0;
    uint64_t total = 0;
    while (sent < len) {
        const uint32_t n = (len - sent <= chunk_) ? len - sent : chunk_;
        total += writeOnce(data + sent, n);
        sent += n;
    }
    return total == len;
}

bool speedTaken(uint32_t asked, uint32_t reported) {
    const uint64_t diff = asked > reported ? asked - reported : reported - asked;
    return diff * 50 <= asked;
}

}  // namespace quillet::serial
