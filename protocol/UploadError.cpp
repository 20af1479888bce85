/*
 * Turns an upload's error code, a long drain or a missed sync into words for the user.
 * explainError picks the sentence for a code and appends a next step; then() swaps that step for
 * kHalfUpdated when a boot image was on its way. The describe* functions join the sentences into
 * the English line. describeSyncMiss builds its line with snprintf alone, so it is never
 * translated.
 */
#include "protocol/UploadError.h"

#include <cstdio>

#include "protocol/Upload.h"

namespace quillet::protocol {

Sentences explainKeptSending(uint32_t ms) {
    char seconds[32];
    // Seconds with one decimal: 2340 ms shows as "2.3".
    std::snprintf(seconds, sizeof seconds, "%.1f", ms / 1000.0);
    return {
        {QUILLET_WORDS("Explanation",
                       "The device kept sending for %1 s without a pause, so the version query "
                       "was not sent. Check the speed, and that nothing else talks on the line."),
         {seconds}}};
}

std::string describeKeptSending(uint32_t ms) {
    return joined(explainKeptSending(ms));
}

std::string describeSyncMiss(const SyncMiss& miss) {
    char text[200];
    // Both times are printed to three decimals of a millisecond. The second is how long after the
    // ready marker the sync byte left.
    std::snprintf(text, sizeof text,
                  "The sync byte left at %.3f ms (steady clock), %.3f ms after the ready marker "
                  "was read; ",
                  miss.sentMs, miss.sentMs - miss.readyMs);
    std::string said = text;
    // The ending depends on whether any byte came back. For example, answer 0x3F at 812.5 ms
    // prints "the answer was 0x3F, not '$', at 812.500 ms.".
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
const Sentence kHalfUpdated{
    QUILLET_WORDS(
        "Explanation",
        "The bootloader may be half-updated: set the board aside (do not ship it) and send the "
        "boot image again at once, powering the device off and on when asked. If its bootloader "
        "no longer starts (Error:1), it must be rewritten with a programmer."),
    {}};

// The usual next step when the device stopped answering.
const Sentence kTryAgain{
    QUILLET_WORDS(
        "Explanation",
        "Check the cable and the power supply, then power the device off and on and upload again."),
    {}};

// After a failure found in the file, before anything was sent.
const Sentence kNothingSent{
    QUILLET_WORDS("Explanation", "Nothing was written to the device: it is as it was."), {}};

// The next step for a boot image that is cut or damaged.
const Sentence kDamaged{
    QUILLET_WORDS("Explanation",
                  "The file is cut or damaged: get the boot image again (and check its size)."),
    {}};

// The next step when no device showed up: power it on once the front end
// waits for it.
Sentence powerOnAgain(FrontEnd front) {
    // Window, and any value outside the three listed, fall through to the text after the switch.
    switch (front) {
        case FrontEnd::CommandLine:
            return {QUILLET_WORDS("Explanation",
                                  "Check the cable, the port and the speed, then power the device "
                                  "on after starting the program."),
                    {}};
        case FrontEnd::Station:
            return {QUILLET_WORDS("Explanation",
                                  "Check the cable, the port and the speed, then power the device "
                                  "on while the slot waits for a board."),
                    {}};
        case FrontEnd::Window:
            break;
    }
    return {QUILLET_WORDS("Explanation",
                          "Check the cable, the port and the speed, then power the device on "
                          "after pressing Upload."),
            {}};
}

// The words for a code, then the next step: the usual one, or the one for a
// boot image on its way.
Sentences then(const char* text, bool bootImage, const Sentence& usual) {
    // The code's own sentence comes first. The second is kHalfUpdated whenever bootImage is true,
    // whatever `usual` is.
    return {{text, {}}, bootImage ? kHalfUpdated : usual};
}

}  // namespace

// bootImage matters only for codes that go through then(), and front only for kNoReadyMarker.
Sentences explainError(uint16_t code, bool bootImage, FrontEnd front) {
    // Codes above kSegmentStatus, up to kSegmentStatus + 255, carry the device's segment status:
    // kSegmentStatus + 7 reads "status 7". Status 0 never arrives here, since sendSegment treats
    // it as success.
    if (code > kSegmentStatus && code <= kSegmentStatus + 255) {
        Sentences said = then(
            QUILLET_WORDS("Explanation", "The device rejected a segment with its status %1."),
            bootImage,
            {QUILLET_WORDS("Explanation",
                           "Check that the image is meant for this device, then upload again."),
             {}});
        // The status fills %1 of the first sentence only; the next step takes no value.
        said.front().values = {std::to_string(code - kSegmentStatus)};
        return said;
    }
    switch (code) {
        case kNoError:
            return {};
        // The next step is worded for the front end, since each one waits for power-on at a
        // different moment.
        case kNoReadyMarker:
            return {{QUILLET_WORDS("Explanation",
                                   "The device did not show up: no bootloader start was seen "
                                   "within about 8 seconds."),
                     {}},
                    powerOnAgain(front)};
        // No next step is appended: the sentence already says what to try.
        case kNoVersion:
            return {{QUILLET_WORDS(
                         "Explanation",
                         "The bootloader did not answer the version query. Check that the speed is "
                         "the bootloader's and that nothing else uses the line, then power the "
                         "device off and on and upload again."),
                     {}}};
        case kNoSerialOrName:
            return {{QUILLET_WORDS(
                         "Explanation",
                         "The bootloader did not answer the serial number or application name "
                         "query."),
                     {}},
                    kTryAgain};
        case kNoInfo:
            return {
                {QUILLET_WORDS("Explanation", "The bootloader did not answer the info query."), {}},
                kTryAgain};
        // From segment selection onward, bytes may have reached the device. These codes therefore
        // go through then(), and for a boot image they tell the user to set the board aside.
        case kSelectFailed:
            return then(
                QUILLET_WORDS("Explanation", "The device did not answer the segment selection."),
                bootImage, kTryAgain);
        case kWrongEcho:
            return then(
                QUILLET_WORDS("Explanation",
                              "The device selected another segment than the one asked for."),
                bootImage,
                {QUILLET_WORDS(
                     "Explanation",
                     "Check that the image is meant for this device, then power the device "
                     "off and on and upload again."),
                 {}});
        // daj got fewer than five bytes before its read timed out.
        case kShortRequest:
            return then(
                QUILLET_WORDS("Explanation", "The device stopped in the middle of a data request."),
                bootImage, kTryAgain);
        case kNoStatus:
            return then(
                QUILLET_WORDS("Explanation", "The device sent no valid status after a segment."),
                bootImage, kTryAgain);
        case kNoNewName:
            return {{QUILLET_WORDS(
                         "Explanation",
                         "The device did not tell the new application's name after the upload, so "
                         "it is not known whether the application was installed. Power the device "
                         "off and on and upload again."),
                     {}}};
        // These codes arise only in bootSequence, after a boot image was sent, so kHalfUpdated
        // follows without asking bootImage.
        case kNoBootSyncMarker:
            return {{QUILLET_WORDS("Explanation", "The updated bootloader did not start."), {}},
                    kHalfUpdated};
        case kNoBootSyncAck:
            return {{QUILLET_WORDS("Explanation",
                                   "The updated bootloader did not answer the sync byte."),
                     {}},
                    kHalfUpdated};
        case kNoBootVersion:
            return {
                {QUILLET_WORDS(
                     "Explanation",
                     "The updated bootloader did not answer the version query. Power the device "
                     "off and on and upload the application: the bootloader's version shows at "
                     "the start. If it does not start, send the boot image again."),
                 {}}};
        case kNoUpdaterAck:
            return {
                {QUILLET_WORDS("Explanation", "The device did not restart into the boot updater."),
                 {}},
                kHalfUpdated};
        case kNoUpdaterVersion:
            return {
                {QUILLET_WORDS("Explanation", "The boot updater did not answer the version query."),
                 {}},
                kHalfUpdated};
        case kNoSyncAck:
            return {{QUILLET_WORDS(
                         "Explanation",
                         "The device started but did not answer the sync byte. Check the speed."),
                     {}}};
        // The file codes come from the image check, which runs before any segment is selected.
        // Each one says the device is unchanged, then how to get a usable file.
        case kImageUnreadable:
            return {{QUILLET_WORDS("Explanation", "The image file cannot be opened or read."), {}},
                    kNothingSent,
                    {QUILLET_WORDS(
                         "Explanation",
                         "Check that the file is still there (a removed drive, a moved folder) and "
                         "that you may read it, then choose it again."),
                     {}}};
        case kImageTooLarge:
            // The size is written into the text rather than filled in as %1, so it has to be kept
            // in step with kImageBufSize by hand.
            return {{QUILLET_WORDS(
                         "Explanation",
                         "The image file is larger than 131072 bytes, so it is no update image for "
                         "this device."),
                     {}},
                    kNothingSent,
                    {QUILLET_WORDS("Explanation", "Choose the right .cry file."), {}}};
        case kImageEmpty:
            return {{QUILLET_WORDS("Explanation", "The image file is empty."), {}},
                    kNothingSent,
                    {QUILLET_WORDS(
                         "Explanation",
                         "It may have been cut while copied: copy it again, or choose another."),
                     {}}};
        case kBootHeaderShort:
            return {
                {QUILLET_WORDS("Explanation", "The boot image is shorter than its 16-byte header."),
                 {}},
                kNothingSent,
                kDamaged};
        case kBootSegmentsOutside:
            return {{QUILLET_WORDS(
                         "Explanation",
                         "The boot image's first segment length reaches past the end of the file."),
                     {}},
                    kNothingSent,
                    kDamaged};
        // The outside request itself is refused, but the segment's earlier requests were sent.
        // That is why the application is half written.
        case kRequestOutside:
            return then(
                QUILLET_WORDS("Explanation",
                              "The device asked for bytes outside the image; nothing was sent for "
                              "them, so the image is probably not meant for this device."),
                bootImage,
                {QUILLET_WORDS("Explanation",
                               "The device's application is half written and will not run: upload "
                               "the right image for this device before using it."),
                 {}});
        // Only the fact is said here; explainOpenFailure gives the reason from the OpenFailure
        // kept in the result.
        case kPortOpenFailed:
            return {{QUILLET_WORDS("Explanation", "The port could not be opened."), {}}};
        // Any code not handled above gets this sentence.
        default:
            return {{QUILLET_WORDS("Explanation", "Unknown error."), {}}};
    }
}

std::string describeError(uint16_t code, bool bootImage, FrontEnd front) {
    return joined(explainError(code, bootImage, front));
}

}  // namespace quillet::protocol
