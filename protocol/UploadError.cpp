#include "protocol/UploadError.h"

#include <cstdio>

#include "protocol/Upload.h"

namespace quillet::protocol {

std::string describeKeptSending(uint32_t ms) {
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.1f", ms / 1000.0);
    return std::string("The device kept sending for ") + seconds +
           " s without a pause, so the version query was not sent. Check the speed, and that "
           "nothing else talks on the line.";
}

std::string describeSyncMiss(const SyncMiss& miss) {
    char text[200];
    std::snprintf(text, sizeof text,
                  "The sync byte left at %.3f ms (steady clock), %.3f ms after the ready marker "
                  "was read; ",
                  miss.sentMs, miss.sentMs - miss.readyMs);
    std::string said = text;
    if (miss.answer)
        std::snprintf(text, sizeof text, "the answer was 0x%02X, not '$', at %.3f ms.", *miss.answer,
                      miss.endMs);
    else
        std::snprintf(text, sizeof text, "no answer by %.3f ms (%.3f ms later).", miss.endMs,
                      miss.endMs - miss.sentMs);
    return said + text;
}

namespace {

// The next step after a failure while a boot image was on its way.
constexpr const char* kHalfUpdated =
    " The bootloader may be half-updated: set the board aside (do not ship it) and send the boot "
    "image again at once, powering the device off and on when asked. If its bootloader no "
    "longer starts (Error:1), it must be rewritten with a programmer.";

// The usual next step when the device stopped answering.
constexpr const char* kTryAgain =
    " Check the cable and the power supply, then power the device off and on and upload again.";

// After a failure found in the file, before anything was sent.
constexpr const char* kNothingSent = " Nothing was written to the device: it is as it was.";

// The next step for a boot image that is cut or damaged.
constexpr const char* kDamaged =
    " The file is cut or damaged: get the boot image again (and check its size).";

}  // namespace

std::string describeError(uint16_t code, bool bootImage) {
    const std::string halfUpdated = bootImage ? kHalfUpdated : "";
    if (code > kSegmentStatus && code <= kSegmentStatus + 255)
        return "The device rejected a segment with its status " +
               std::to_string(code - kSegmentStatus) + "." +
               (bootImage ? halfUpdated
                          : " Check that the image is meant for this device, then upload again.");
    switch (code) {
        case kNoError:
            return "";
        case kNoReadyMarker:
            return "The device did not show up: no bootloader start was seen within about 8 "
                   "seconds. Check the cable, the port and the speed, then power the device on "
                   "after pressing Upload.";
        case kNoVersion:
            return "The bootloader did not answer the version query. Check that the speed is "
                   "the bootloader's and that nothing else uses the line, then power the device "
                   "off and on and upload again.";
        case kNoSerialOrName:
            return std::string(
                       "The bootloader did not answer the serial number or application "
                       "name query.") +
                   kTryAgain;
        case kNoInfo:
            return std::string("The bootloader did not answer the info query.") + kTryAgain;
        case kSelectFailed:
            return "The device did not answer the segment selection." +
                   (bootImage ? halfUpdated : kTryAgain);
        case kWrongEcho:
            return "The device selected another segment than the one asked for." +
                   (bootImage ? halfUpdated
                              : " Check that the image is meant for this device, then power the "
                                "device off and on and upload again.");
        case kShortRequest:
            return "The device stopped in the middle of a data request." +
                   (bootImage ? halfUpdated : kTryAgain);
        case kNoStatus:
            return "The device sent no valid status after a segment." +
                   (bootImage ? halfUpdated : kTryAgain);
        case kNoNewName:
            return "The device did not tell the new application's name after the upload, so it "
                   "is not known whether the application was installed. Power the device off and "
                   "on and upload again.";
        case kNoBootSyncMarker:
            return std::string("The updated bootloader did not start.") + kHalfUpdated;
        case kNoBootSyncAck:
            return std::string("The updated bootloader did not answer the sync byte.") +
                   kHalfUpdated;
        case kNoBootVersion:
            return "The updated bootloader did not answer the version query. Power the device "
                   "off and on and upload the application: the bootloader's version shows at the "
                   "start. If it does not start, send the boot image again.";
        case kNoUpdaterAck:
            return std::string("The device did not restart into the boot updater.") + kHalfUpdated;
        case kNoUpdaterVersion:
            return std::string("The boot updater did not answer the version query.") + kHalfUpdated;
        case kNoSyncAck:
            return "The device started but did not answer the sync byte. Check the speed.";
        case kImageUnreadable:
            return std::string("The image file cannot be opened or read.") + kNothingSent +
                   " Check that the file is still there (a removed drive, a moved folder) and "
                   "that you may read it, then choose it again.";
        case kImageTooLarge:
            return std::string("The image file is larger than 131072 bytes, so it is no update "
                               "image for this device.") +
                   kNothingSent + " Choose the right .cry file.";
        case kImageEmpty:
            return std::string("The image file is empty.") + kNothingSent +
                   " It may have been cut while copied: copy it again, or choose another.";
        case kBootHeaderShort:
            return std::string("The boot image is shorter than its 16-byte header.") +
                   kNothingSent + kDamaged;
        case kBootSegmentsOutside:
            return std::string("The boot image's first segment length reaches past the end of "
                               "the file.") +
                   kNothingSent + kDamaged;
        case kRequestOutside:
            return "The device asked for bytes outside the image; nothing was sent for them, so "
                   "the image is probably not meant for this device." +
                   (bootImage ? halfUpdated
                              : std::string(" The device's application is half written and "
                                            "will not run: upload the right image for this "
                                            "device before using it."));
        case kPortOpenFailed:
            return "The port could not be opened.";
        default:
            return "Unknown error.";
    }
}

}  // namespace quillet::protocol
