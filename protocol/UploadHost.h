// What an upload needs from its front end: the log and the gauge (its
// outlets), its questions (the image when the line carries none, whether to
// leave an identified board alone, the boot-upgrade confirmation), and, for
// front ends that show a board live, the facts as they grow.
// Called on the upload's thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "protocol/ImageFile.h"
#include "protocol/UploadResult.h"

namespace quillet::protocol {

class UploadHost {
  public:
    virtual ~UploadHost() = default;
    // One log line. Device texts are passed byte for byte; a front end shows a
    // line only up to its first 0x00 byte (shownText()).
    virtual void poruka(const std::string& line) = 0;
    virtual void setGaugeMax(int max) = 0;
    virtual void setGaugePos(int pos) = 0;
    // The update image, or nothing when the user cancelled. Asked once the
    // device is identified, only when the upload's line carries no image.
    virtual std::optional<ChosenImage> chooseImage() { return std::nullopt; }
    // Asked once the device is identified, when the upload's line carries the
    // image: true leaves this board as it is (nothing is written to it; the
    // device stays in its bootloader).
    virtual bool leaveAlone(const DeviceFacts& device) {
        (void)device;
        return false;
    }
    // "Boot Upgrade File Selected!!! Continue?" - true for Yes.
    virtual bool confirmBootUpgrade() = 0;

    // The upload's facts so far, each time it reached a phase or the device
    // told a fact, before the log line that shows it. The same facts come
    // back whole from Upload::run(); only live views need this.
    virtual void learned(const UploadResult& soFar) { (void)soFar; }
};

// The part of a log line that is shown: up to its first 0x00 byte.
inline std::string shownText(const std::string& line) {
    return line.substr(0, line.find('\0'));
}

// Sleeps and the clock of the upload; tests replace them with virtual time.
class Sleeper {
  public:
    virtual ~Sleeper() = default;
    virtual void sleepMs(uint32_t ms) = 0;
    // Milliseconds on a steady clock.
    virtual double clockMs() {
        return std::chrono::duration<double, std::milli>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
};

Sleeper& realSleeper();

}  // namespace quillet::protocol
