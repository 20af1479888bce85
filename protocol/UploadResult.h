// Everything an upload learns, as one type: what the device said about
// itself, how far the upload got, and how it ended. The engine hands it to
// its host while it grows (UploadHost::learned) and returns it at the end.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "protocol/UploadError.h"
#include "serial/Channel.h"

namespace quillet::protocol {

// Where an upload is. Each is reached once, in this order, as far as the
// upload gets (Connecting once the port is open); Ended always comes.
enum class UploadPhase {
    Opening,      // the port is being opened (never announced)
    Connecting,   // the port is open; waiting for the bootloader to start
    Identifying,  // the device answered the sync byte ("Device connected.")
    Transfer,     // the image's segments are being sent
    Restart,      // boot image: restart into the boot updater and the new bootloader
    Naming,       // application image: asking for the new application's name
    Ended,        // nothing more is sent; only the error line may follow
};

// What the device told about itself, texts byte for byte as it sent them.
// Old: as the device was when it connected. New: after the update.
struct DeviceFacts {
    std::optional<uint32_t> serialNumber;
    std::optional<std::string> bootVersion, oldApplication, newApplication;
    std::optional<std::string> updaterVersion, newBootVersion;  // boot images
};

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
    UploadPhase phase = UploadPhase::Opening;  // the last phase reached
    bool connected = false;                    // the device answered the sync byte
    DeviceFacts device;
    // A boot image was confirmed and its transfer begun: a failure from then
    // on may leave the device's bootloader half-updated.
    bool bootImage = false;
    uint64_t bytesSent = 0;  // image bytes answered to data requests

    uint16_t error = kNoError;  // UploadError at the end
    bool finished = false;      // "Finished." was logged
    serial::OpenFailure openFailure = serial::OpenFailure::None;
    std::string openFailureText;
    // Set when a drain before a version query gave up: how long the device
    // had kept sending (the query was then not sent: codes 2 and 22).
    std::optional<uint32_t> keptSendingMs;
    // Set with codes 31 and 18.
    std::optional<SyncMiss> syncMiss;
};

// How an upload ended, in the words of the records.
enum class Outcome { Finished, Failed, Cancelled };
inline Outcome outcomeOf(const UploadResult& r) {
    return r.finished ? Outcome::Finished
           : r.error != kNoError ? Outcome::Failed
                                 : Outcome::Cancelled;
}

}  // namespace quillet::protocol
