// What an upload needs from its front end: the log, the gauge, the image and
// the boot-upgrade confirmation; and the facts it learns on the way, typed,
// for front ends that keep them (records, summaries). Called on the upload's
// thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "protocol/ImageFile.h"

namespace quillet::protocol {

// The update image the user chose, loaded once: these bytes are what the
// device gets, whatever happens to the file afterwards.
struct ChosenImage {
    std::vector<uint8_t> bytes;
    // How loading went: error 0 when `bytes` hold the whole file, else the
    // code (40, 41) and the log line saying why.
    ImageCheck loaded;
    // The file's path as chosen (UTF-8), for the board's record; may be empty.
    std::string path;
};

// Loads the file at `path` (UTF-8) into a ChosenImage.
inline ChosenImage chosenImageFrom(const std::string& path) {
    ChosenImage image;
    image.loaded = loadImage(path, image.bytes);
    image.path = path;
    return image;
}

// Where an upload is. Each is announced once, in this order, as far as the
// upload gets (Connecting once the port is open); Ended always comes.
enum class UploadPhase {
    Connecting,   // the port is open; waiting for the bootloader to start
    Identifying,  // the device answered the sync byte ("Device connected.")
    Transfer,     // the image's segments are being sent
    Restart,      // boot image: restart into the boot updater and the new bootloader
    Naming,       // application image: asking for the new application's name
    Ended,        // nothing more is sent; only the error line may follow
};

// Old: as the device was when it connected. New: after the update.
enum class Version { Old, New };

class UploadHost {
  public:
    virtual ~UploadHost() = default;
    // One log line. Device texts are passed byte for byte; a front end shows a
    // line only up to its first 0x00 byte (shownText()).
    virtual void poruka(const std::string& line) = 0;
    virtual void setGaugeMax(int max) = 0;
    virtual void setGaugePos(int pos) = 0;
    // The update image, or nothing when the user cancelled.
    virtual std::optional<ChosenImage> chooseImage() = 0;
    // "Boot Upgrade File Selected!!! Continue?" - true for Yes.
    virtual bool confirmBootUpgrade() = 0;

    // Facts, each given when the device has told it (texts byte for byte, as
    // the device sent them) and before the log line that shows it.
    virtual void phaseChanged(UploadPhase) {}
    virtual void deviceSerial(uint32_t) {}
    virtual void bootVersion(Version, const std::string&) {}
    virtual void updaterVersion(const std::string&) {}
    virtual void application(Version, const std::string&) {}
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
