#include "protocol/UploadError.h"

#include <cstdio>

namespace quillet::protocol {

std::string describeKeptSending(uint32_t ms) {
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.1f", ms / 1000.0);
    return std::string("The device kept sending for ") + seconds +
           " s without a pause, so the version query was not sent. Check the speed, and that "
           "nothing else talks on the line.";
}

std::string describeError(uint16_t code) {
    if (code > kSegmentStatus && code <= kSegmentStatus + 255)
        return "The device rejected a segment with its status " +
               std::to_string(code - kSegmentStatus) + ".";
    switch (code) {
        case kNoError:
            return "";
        case kNoReadyMarker:
            return "The device did not show up: no bootloader start was seen within about 8 "
                   "seconds. Check the cable, the port and the speed, then power the device on "
                   "after pressing Upload.";
        case kNoVersion:
            return "The bootloader did not answer the version query.";
        case kNoSerialOrName:
            return "The bootloader did not answer the serial number or application name query.";
        case kNoInfo:
            return "The bootloader did not answer the info query.";
        case kSelectFailed:
            return "The device did not answer the segment selection.";
        case kWrongEcho:
            return "The device selected another segment than the one asked for.";
        case kShortRequest:
            return "The device stopped in the middle of a data request.";
        case kNoStatus:
            return "The device sent no valid status after a segment.";
        case kNoNewName:
            return "The device did not tell the new application's name after the upload.";
        case kNoBootSyncMarker:
            return "The updated bootloader did not start.";
        case kNoBootSyncAck:
            return "The updated bootloader did not answer the sync byte.";
        case kNoBootVersion:
            return "The updated bootloader did not answer the version query.";
        case kNoUpdaterAck:
            return "The device did not restart into the boot updater.";
        case kNoUpdaterVersion:
            return "The boot updater did not answer the version query.";
        case kNoSyncAck:
            return "The device started but did not answer the sync byte. Check the speed.";
        case kImageUnreadable:
            return "The image file cannot be opened or read.";
        case kImageTooLarge:
            return "The image file is larger than 131072 bytes.";
        case kImageEmpty:
            return "The image file is empty.";
        case kBootHeaderShort:
            return "The boot image is shorter than its 16-byte header.";
        case kBootSegmentsOutside:
            return "The boot image's first segment length reaches past the end of the file.";
        case kRequestOutside:
            return "The device asked for bytes outside the image; nothing was sent for them.";
        case kPortOpenFailed:
            return "The port could not be opened.";
        default:
            return "Unknown error.";
    }
}

}  // namespace quillet::protocol
