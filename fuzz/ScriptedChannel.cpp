/*
 * Plays a device from a script in virtual time. Each readOnce spends one control byte, then fills
 * the buffer from one of three sources: the script itself, a data request built by nearEnd, or the
 * flood generator. Time moves only through byte costs, read timeouts and sleepMs. The optional
 * watcher sees every read and write, and nearEnd asks it where the image ends.
 */
#include "fuzz/ScriptedChannel.h"

#include <algorithm>
#include <cstring>

namespace quillet::fuzz {
namespace {

// Line time of one byte at 4 Mbaud; virtual time only needs to move forward.
constexpr double kByteMs = 0.0025;

}  // namespace

void ScriptedChannel::reset(const uint8_t* script, size_t size) {
    script_ = script;
    size_ = size;
    pos_ = 0;
    open_ = false;
    flooding_ = false;
    // Same seed as the member initializer, so a replayed script floods with the same bytes.
    flood_ = 0x9E3779B9u;
    reads_ = 0;
    now_ = 0;
    slept_ = 0;
    constant_ = serial::kOpenReadConstantMs;
    interval_ = serial::kOpenReadIntervalMs;
}

serial::OpenResult ScriptedChannel::createcom(const std::string&, uint32_t, uint8_t, uint8_t,
                                              uint8_t) {
    open_ = true;
    return {};
}

// Fails while the line is closed; the interval set here is what a later short read waits.
bool ScriptedChannel::comtimeouts(uint32_t readConstantMs) {
    constant_ = readConstantMs;
    interval_ = serial::kReadIntervalMs;
    return open_;
}

bool ScriptedChannel::closecom() {
    open_ = false;
    return true;
}

void ScriptedChannel::sleepMs(uint32_t ms) {
    now_ += ms;
    slept_ += ms;
}

uint8_t ScriptedChannel::floodByte() {
    // A xorshift step: a zero state would stay zero forever, which is why readOnce turns a zero
    // seed into 1.
    flood_ ^= flood_ << 13;
    flood_ ^= flood_ >> 17;
    flood_ ^= flood_ << 5;
    return static_cast<uint8_t>(flood_);
}

int ScriptedChannel::nearEnd(uint8_t* buf) {
    // With fewer than three bytes left or no watcher, the control byte is already spent and the
    // read gets nothing.
    if (size_ - pos_ < 3 || !watcher) return 0;
    const auto distance = static_cast<int8_t>(script_[pos_]);
    const uint16_t length = static_cast<uint16_t>(script_[pos_ + 1] | script_[pos_ + 2] << 8);
    pos_ += 3;
    // With imageEnd 99, n 10 and d 2 the offset is 91, so the slice ends two bytes past the image;
    // the clamp keeps it within the three offset bytes.
    const int64_t offset =
        std::clamp<int64_t>(watcher->imageEnd() - length + distance, 0, 0xFFFFFF);
    const uint8_t request[5] = {static_cast<uint8_t>(offset), static_cast<uint8_t>(offset >> 8),
                                static_cast<uint8_t>(offset >> 16), static_cast<uint8_t>(length),
                                static_cast<uint8_t>(length >> 8)};
    std::memcpy(buf, request, sizeof request);
    return 5;
}

int ScriptedChannel::readOnce(uint8_t* buf, int count) {
    ++reads_;
    if (!open_ || count <= 0) return 0;
    int got = 0;
    if (!flooding_ && pos_ < size_) {
        const uint8_t control = script_[pos_++];
        if (control == kFlood) {
            flooding_ = true;
            // Up to four following bytes seed the generator without being consumed; once flooding
            // starts, no further control bytes are read.
            for (size_t i = pos_; i < size_ && i < pos_ + 4; ++i) flood_ = flood_ * 31 + script_[i];
            if (flood_ == 0) flood_ = 1;
        } else if (control == kNearEnd && count == 5) {
            got = nearEnd(buf);
        } else {
            const size_t want = control == kAll ? size_t(count) : std::min<size_t>(count, control);
            got = static_cast<int>(std::min(want, size_ - pos_));
            std::memcpy(buf, script_ + pos_, static_cast<size_t>(got));
            pos_ += static_cast<size_t>(got);
        }
    }
    if (flooding_) {
        for (; got < count; ++got) buf[got] = floodByte();
    }
    now_ += got * kByteMs;
    // A short read costs a timeout: 4 of 10 bytes add 0.01 ms plus the smaller of interval and
    // constant, while no bytes at all add the whole constant.
    if (got < count) now_ += got > 0 ? std::min(interval_, constant_) : constant_;
    if (watcher) watcher->read(buf, count, got);
    return got;
}

uint32_t ScriptedChannel::writeOnce(const uint8_t* data, uint32_t n) {
    if (!open_) return 0;
    now_ += n * kByteMs;
    if (watcher) watcher->wrote(data, n);
    return n;
}

}  // namespace quillet::fuzz
