// The serial channel: one open port, synchronous reads and writes with the
// Windows-style timeout model, line control and purge. The upload engine only
// sees this interface; each platform provides a backend (makeChannel()).
#pragma once

#include <cstddef>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace quillet::serial {

// Parity and stop-bit codes as the platform's DCB uses them.
constexpr uint8_t kNoParity = 0;
constexpr uint8_t kOddParity = 1;
constexpr uint8_t kEvenParity = 2;
constexpr uint8_t kOneStopBit = 0;
constexpr uint8_t kTwoStopBits = 2;

// Read constant (ms) of the timeout set applied at open, and its interval.
constexpr uint32_t kOpenReadConstantMs = 10000;
constexpr uint32_t kOpenReadIntervalMs = 500;
// Interval that comtimeouts() applies together with its read constant.
constexpr uint32_t kReadIntervalMs = 1500;
// Write bound: per byte plus constant.
constexpr uint32_t kWritePerByteMs = 100;
constexpr uint32_t kWriteConstantMs = 1000;

// Chunk sizes of send(): one byte per write on the slow line, else 2048.
constexpr uint32_t kSlowLineChunk = 1;
constexpr uint32_t kWriteChunk = 2048;

// Why createcom() failed, as far as the system told.
enum class OpenFailure { None, NoSuchPort, InUse, NoPermission, Other };

// What createcom() gives back: true when the port opened; else why not, and
// the system's own words for it (the step that failed first).
struct OpenResult {
    OpenFailure failure = OpenFailure::None;
    std::string text;

    explicit operator bool() const { return failure == OpenFailure::None; }
    static OpenResult failed(OpenFailure why, std::string text) { return {why, std::move(text)}; }
};

class Channel {
  public:
    virtual ~Channel() = default;

    // Opens `path` exclusively and sets speed, parity, data bits, stop bits,
    // queues and the open-time timeouts. False on any failure, with its
    // reason; a port opened before a later step failed stays open until
    // closecom().
    virtual OpenResult createcom(const std::string& path, uint32_t baud, uint8_t parity,
                                 uint8_t dataBits, uint8_t stopBits) = 0;
    // Read interval 1500 ms, read constant `readConstantMs`, write bound 100 ms/byte + 1000 ms.
    virtual bool comtimeouts(uint32_t readConstantMs) = 0;
    // One blocking read of up to `count` bytes under the timeouts in force.
    // Returns the number of bytes read (0 on failure); never negative. Before
    // the upload's first byte went out, a stop request makes it return 0 at
    // once (see setStartGate()).
    int get(uint8_t* buf, int count);
    // Always true, also for a port that never opened.
    virtual bool closecom() = 0;
    virtual void clearRts() = 0;
    virtual void setDtr() = 0;
    // Discards both the transmit and the receive queue.
    virtual void purge() = 0;

    // Writes `len` bytes in consecutive writes of at most the chunk size. The
    // position always advances by the full chunk: nothing is retried. True when
    // the counts reported by all writes add up to `len`. The one place where
    // blocks are cut into chunks: a channel that wraps another hands each
    // chunk on whole (writeOnce()). The upload's first byte goes out only
    // through the start gate (setStartGate()); a chunk it holds back counts 0.
    bool send(const uint8_t* data, uint32_t len);
    void setChunk(uint32_t chunk) { chunk_ = chunk ? chunk : 1; }
    uint32_t chunk() const { return chunk_; }

    // The start gate, for an owner that runs uploads one after the other and
    // must be able to end the wait for a device. Until an upload has written
    // its first byte to the device (the sync byte that answers the
    // bootloader's start marker), reads under a stop request (`stop` true)
    // return nothing at once, so the upload gives up without having told the
    // device anything; the first byte goes out only if `allow` (when given)
    // says yes, and a refused byte ends the wait as a stop request does. Once
    // a byte went out, the channel reads and writes as if there were no gate.
    // `stop` must outlive the channel. Without a gate nothing is held back.
    void setStartGate(const std::atomic<bool>* stop, std::function<bool()> allow = {});
    // Forgets the last upload's start; call before each upload.
    void resetStart();
    // A byte has gone to the device in this upload.
    bool engaged() const { return engaged_; }
    // A read or the first write of this upload was refused by the gate.
    bool waitCancelled() const { return cancelled_; }

    // One blocking system write of one chunk, bounded by the write timeouts;
    // returns the count written. Not gated: uploads write through send().
    virtual uint32_t writeOnce(const uint8_t* data, uint32_t n) = 0;

  protected:
    // The system read behind get().
    virtual int readOnce(uint8_t* buf, int count) = 0;

  private:
    // The start gate's answer before a write: false holds it back.
    bool mayWrite();

    uint32_t chunk_ = kWriteChunk;
    const std::atomic<bool>* stop_ = nullptr;
    std::function<bool()> allow_;
    std::atomic<bool> engaged_{false};
    std::atomic<bool> cancelled_{false};
};

// The channel of this platform.
std::unique_ptr<Channel> makeChannel();

}  // namespace quillet::serial
