// One upload, from opening the port to "Finished." or an error line:
// connect, identify, transfer the image, and for a boot image walk the device
// through its restart into the new bootloader.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "protocol/Framing.h"
#include "protocol/UploadError.h"
#include "protocol/UploadHost.h"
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
constexpr const char* kSlowLineSpeed = "115200";

// A sync byte that got no '$', on the host's steady clock (ms): when the
// ready marker was read, when the sync byte had been handed to the port,
// when the wait for the answer ended, and the byte that came instead, if any.
struct SyncMiss {
    double readyMs = 0;
    double sentMs = 0;
    double endMs = 0;
    std::optional<uint8_t> answer;
};

struct UploadResult {
    uint16_t error = kNoError;  // UploadError at the end
    bool finished = false;      // "Finished." was logged
    std::optional<uint32_t> serialNumber;
    serial::OpenFailure openFailure = serial::OpenFailure::None;
    std::string openFailureText;
    uint64_t bytesSent = 0;  // image bytes answered to data requests
    // Set when a drain before a version query gave up: how long the device
    // had kept sending (the query was then not sent: codes 2 and 22).
    std::optional<uint32_t> keptSendingMs;
    // Set with codes 31 and 18.
    std::optional<SyncMiss> syncMiss;
    // A boot image was confirmed and its transfer begun: a failure from then
    // on may leave the device's bootloader half-updated.
    bool bootImage = false;
};

class Upload {
  public:
    Upload(serial::Channel& port, UploadHost& host, Sleeper& sleeper = realSleeper());

    // Runs a whole upload on `portName` at the speed given as its list text.
    UploadResult run(const std::string& portName, const std::string& speedText);

  private:
    enum class Next { Continue, End };

    Next connectAndIdentify(const std::string& portName, const std::string& speedText);
    Next transfer();
    Next sendSegment(uint32_t o);
    Next bootSequence();
    Next fail(uint16_t code);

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
    std::vector<uint8_t> ImageBuf;
    UploadResult result_;
};

}  // namespace quillet::protocol
