// One upload, from opening the port to "Finished." or an error line:
// connect, identify, transfer the image, and for a boot image walk the device
// through its restart into the new bootloader.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "protocol/Framing.h"
#include "protocol/UploadError.h"
#include "protocol/UploadHost.h"
#include "protocol/UploadResult.h"
#include "serial/Channel.h"

namespace quillet::protocol {

// Timings of the exchange with the bootloader.
constexpr uint32_t kLineSettleMs = 400;     // after RTS/DTR
constexpr uint32_t kCatchTimeoutMs = 50;    // per attempt while catching a marker
constexpr int kMarkerAttempts = 160;        // about 8 s at 50 ms
constexpr uint32_t kSettleMs = 200;         // before each version query
constexpr uint32_t kFrameTimeoutMs = 5000;  // all framed traffic
constexpr uint32_t kSegmentPauseMs = 500;   // boot image, after each segment
constexpr uint32_t kSlowLinePauseMs = 1;    // before each block at 115200
constexpr int kBootReadyReads = 6;          // reads waiting for the new bootloader
// The drain before a version query ends after this many bytes or this long,
// whichever comes first: far more than any start-up text. A line still busy
// then is flooding or trickling, and the query fails without being sent.
// (The engine fuzzer builds the engine with a smaller byte bound: the same
// loop, proven in far fewer reads.)
#ifndef QUILLET_DRAIN_LIMIT_BYTES
#define QUILLET_DRAIN_LIMIT_BYTES 65536
#endif
constexpr uint32_t kDrainLimitBytes = QUILLET_DRAIN_LIMIT_BYTES;
constexpr uint32_t kDrainLimitMs = 2000;
// At this speed the line is slow: one byte per write, a pause before each block.
constexpr uint32_t kSlowLineBaud = 115200;

// The line an upload runs on, resolved by its front end (serial::portDevice).
struct UploadLine {
    std::string device;  // the device path to open
    uint32_t baud = 0;
    // Said before the error line when the device is not there; "" for nothing.
    std::string whenMissing;
    // The image every board of this line gets, loaded and checked once (its
    // bytes shared, not copied). Without one, the host is asked for it once
    // the device is identified (UploadHost::chooseImage()).
    std::optional<ChosenImage> image;
};

class Upload {
  public:
    Upload(serial::Channel& port, UploadHost& host, Sleeper& sleeper = realSleeper());

    // Runs a whole upload: opens `line` on the channel, and closes it again
    // when the upload ends. Returns every fact the upload learned.
    UploadResult run(const UploadLine& line);

  private:
    enum class Next { Continue, End };

    Next connectAndIdentify(const UploadLine& line);
    Next transfer(const UploadLine& line);
    Next sendSegment(uint32_t o);
    Next bootSequence();
    Next fail(uint16_t code);
    // The host learns the facts so far.
    void tell();
    void reach(UploadPhase phase);

    bool WaitForMarker(uint8_t marker, int attempts);
    bool Sync();
    int SettleAndQueryVersion(uint8_t* buf);
    int query(uint8_t cmd, uint8_t* buf);
    std::string payloadText(const uint8_t* p, int n) const;
    static std::string nameText(const uint8_t* p, int n);

    serial::Channel& port_;
    UploadHost& host_;
    Sleeper& sleeper_;
    bool slowLine_ = false;
    int gaugeMax_ = 100;
    double markerMs_ = 0;  // when WaitForMarker last saw its marker

    uint16_t UploadError = kNoError;
    RespBuf RespBuf_{};
    std::optional<ChosenImage> image_;  // the image being sent
    UploadResult result_;
};

}  // namespace quillet::protocol
