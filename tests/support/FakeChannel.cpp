/*
 * Implements a channel in virtual time: replies sit in a queue sorted by arrival time, readOnce
 * moves `now` forward through those times and the read deadlines instead of sleeping, and a device
 * model runs when its next event comes before the next queued byte. Writes are recorded and passed
 * to onWrite.
 */
#include "support/FakeChannel.h"

#include <algorithm>

namespace quillet::test {

void FakeChannel::reply(const std::vector<uint8_t>& bytes, double delayMs) {
    replyAt(bytes, now + delayMs);
}

void FakeChannel::replyAt(const std::vector<uint8_t>& bytes, double atMs) {
    // Keep arrival order: a byte never overtakes one queued for an earlier time.
    auto at = std::upper_bound(incoming_.begin(), incoming_.end(), atMs,
                               [](double t, const auto& e) { return t < e.first; });
    // Each byte goes in after the one before it, so bytes with the same time keep their order.
    for (uint8_t b : bytes) at = std::next(incoming_.insert(at, {atMs, b}));
}

serial::OpenResult FakeChannel::createcom(const std::string& p, uint32_t, uint8_t, uint8_t,
                                          uint8_t) {
    path = p;
    open = opens;
    // An empty result means the port opened.
    if (opens) return {};
    return serial::OpenResult::failed(serial::OpenFailure::Other, "the port does not open");
}

bool FakeChannel::comtimeouts(uint32_t readConstantMs) {
    readConstants.push_back(readConstantMs);
    interval_ = serial::kReadIntervalMs;
    constant_ = readConstantMs;
    return true;
}

int FakeChannel::readOnce(uint8_t* buf, int count) {
    ++reads;
    // A closed or hung-up port returns 0 at once and does not move virtual time.
    if (!open || hungUp) return 0;
    // For example, with now 0, constant 100 and interval 20, a byte at 5 is read and the deadline
    // becomes 25; a second byte at 30 is too late, so one byte is returned with now at 25.
    const double total = now + constant_;
    int got = 0;
    double last = now;
    while (got < count) {
        double deadline = total;
        if (got > 0) deadline = std::min(deadline, last + interval_);
        // Let the device act first if it has something to do before the next byte.
        const std::optional<double> next = deviceNext();
        // The device acts only if its time is within the deadline and strictly before the next
        // queued byte.
        if (next && *next <= deadline && (incoming_.empty() || *next < incoming_.front().first)) {
            now = std::max(now, *next);
            deviceRun(now);
            continue;
        }
        if (incoming_.empty() || incoming_.front().first > deadline) {
            now = std::max(now, deadline);
            break;
        }
        now = std::max(now, incoming_.front().first);
        buf[got++] = incoming_.front().second;
        incoming_.pop_front();
        last = now;
    }
    return got;
}

bool FakeChannel::closecom() {
    open = false;
    return true;
}

void FakeChannel::purge() {
    // Only bytes that have already arrived are dropped; later ones stay queued.
    ++purges;
    while (!incoming_.empty() && incoming_.front().first <= now) incoming_.pop_front();
}

uint32_t FakeChannel::writeOnce(const uint8_t* data, uint32_t n) {
    if (!open) return 0;
    writes.emplace_back(data, data + n);
    written.insert(written.end(), data, data + n);
    if (onWrite) onWrite(data, n);
    return n;
}

}  // namespace quillet::test
