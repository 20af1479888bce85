// Every code an upload can end with. 0 means no error. Codes 2305..2559 are
// kSegmentStatus plus the device's own non-zero segment status byte.
#pragma once

#include <cstdint>
#include <string>

#include "protocol/Sentences.h"

namespace quillet::protocol {

enum ErrorCode : uint16_t {
    kNoError = 0,
    kNoReadyMarker = 1,         // no 'Z' within 160 attempts
    kNoVersion = 2,             // version query after connecting failed
    kNoSerialOrName = 3,        // serial number or application name query failed
    kNoInfo = 4,                // info query failed
    kSelectFailed = 5,          // segment selection got no valid reply
    kWrongEcho = 6,             // segment selection echoed another marker
    kShortRequest = 7,          // data request shorter than five bytes
    kNoStatus = 8,              // segment status missing, empty, short or corrupt
    kNoNewName = 10,            // new application name query failed
    kNoBootSyncMarker = 16,     // no 'Z' from the updated bootloader
    kNoBootSyncAck = 18,        // updated bootloader did not answer the sync
    kNoBootVersion = 19,        // updated bootloader's version query failed
    kNoUpdaterAck = 21,         // no '$' from the boot updater after the restart
    kNoUpdaterVersion = 22,     // boot updater's version query failed
    kNoSyncAck = 31,            // no '$' answering the sync byte
    kImageUnreadable = 40,      // image file cannot be opened or read in full
    kImageTooLarge = 41,        // image file larger than 131072 bytes
    kImageEmpty = 42,           // image file is empty
    kBootHeaderShort = 43,      // boot image shorter than its 16-byte header
    kBootSegmentsOutside = 44,  // boot segment lengths reach past the end of the file
    kRequestOutside = 45,       // data request reaching outside the loaded image
    kPortOpenFailed = 100,      // the port could not be opened and set up
    kSegmentStatus = 2304,      // plus the device's segment status (2305..2559)
};

// Where the user started the upload: the next step after a device that did
// not show up (code 1) says how to start it again there.
enum class FrontEnd : uint8_t {
    Window,       // the upload button
    CommandLine,  // quillet-cli
    Station,      // a slot that waits for boards by itself
};

// What a code means and what to do next, for the user ("" for kNoError).
// `bootImage`: the code ended a boot image's upload after its transfer began
// (UploadResult::bootImage); the bootloader may then be half-updated.
std::string describeError(uint16_t code, bool bootImage = false,
                          FrontEnd front = FrontEnd::Window);
// The same as sentences, for a window that shows them in the user's language.
Sentences explainError(uint16_t code, bool bootImage = false, FrontEnd front = FrontEnd::Window);

// Why a version query was never sent (codes 2 and 22): the device kept
// sending for `ms` before it; a sentence for the user.
std::string describeKeptSending(uint32_t ms);
Sentences explainKeptSending(uint32_t ms);

struct SyncMiss;
// "The sync byte left at 5123.4 ms (steady clock), 0.2 ms after the ready
// marker was read; no answer by 5173.5 ms." and the like.
std::string describeSyncMiss(const SyncMiss& miss);

}  // namespace quillet::protocol
