// Everything about the simulated device that a test or the devsim program can
// change: its identity, its timing, how it asks for the image, and what (if
// anything) goes wrong.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quillet::sim {

// The order in which the device asks for the blocks of a segment.
enum class RequestOrder {
    Sequential,   // 0, B, 2B, ...
    Shuffled,     // the same blocks in a seeded random order
    Overlapping,  // blocks of B bytes every B/2 bytes
    Repeated,     // every sequential block asked for twice
};

// A misbehaviour, each one aimed at a single step of the host's upload.
enum class Fault {
    None,
    NoReady,            // never sends 'Z'
    LateReady,          // the first 'Z' comes only after FaultPlan::ms
    WrongSyncAnswer,    // answers 0xFF with '#' instead of '$'
    NoSyncAnswer,       // does not answer 0xFF at all
    Chatter,            // random bytes for FaultPlan::ms after '$'
    NoReply,            // FaultPlan::reply is not answered
    ShortReply,         // FaultPlan::reply stops halfway; its count promises more
    BadCheck,           // FaultPlan::reply carries a wrong check byte
    OtherMarker,        // SELECT_SEGMENT echoes a marker other than the one selected
    EmptyStatus,        // the first segment's status reply has no payload
    BadStatus,          // the first segment's status byte is 3
    ShortRequest,       // the first data request stops after 2 bytes; then silence
    RequestOutside,     // the first data request points beyond the end of the image
    NoRestartAck,       // no '$' after RESTART into the boot updater
    NoReadyAfterParam,  // no 'Z' after BOOT_PARAM
    WrongSecondSync,    // answers the sync after BOOT_PARAM with '#'
    PulledCable,        // the line goes dead at FaultPlan::phase
    Flood,              // garbage at full speed from FaultPlan::phase on, for ever
};

// The replies that NoReply, ShortReply and BadCheck can spoil (first one of its kind).
enum class Reply {
    Version,  // VERSION answered by the bootloader
    Serial,
    Info,
    AppName,  // APP_NAME before any segment was received
    SelectSegment,
    Status,          // status after a segment
    UpdaterVersion,  // VERSION answered by the boot updater
    NewVersion,      // VERSION answered by the new bootloader
    NewAppName,      // APP_NAME after a segment was received
};

// Where PulledCable and Flood strike.
enum class Phase {
    WaitingForSync,   // as soon as the first 'Z' is out
    AfterAck,         // as soon as '$' is out
    MidReply,         // halfway through the first reply frame
    MidRequest,       // after 2 bytes of the first data request
    MidBlock,         // after half of the host's first data block has come in
    BeforeStatus,     // after the closing zero-length request, instead of the status
    BootRestartWait,  // after RESTART into the boot updater, instead of '$'
};

struct FaultPlan {
    Fault kind = Fault::None;
    Reply reply = Reply::Version;
    Phase phase = Phase::WaitingForSync;
    double ms = 1000;  // LateReady, Chatter
};

struct Scenario {
    // Power-on: first 'Z' after this delay, then again every interval until
    // 0xFF comes, at most readyCount times in all (0: no limit). A 'Z' that
    // goes out while the host's sync byte is on its way is read as the answer
    // to it: so on a pseudo-terminal no repeat goes out once the host has read
    // the previous 'Z', until readyHoldMs later (a host that went away without
    // answering must not leave the device mute for the next one).
    double powerOnDelayMs = 500;
    double readyIntervalMs = 1000;
    int readyCount = 0;
    double readyHoldMs = 2000;

    // Identity.
    std::string version = "QBL 2.4.1";
    std::vector<uint8_t> serial = {0x78, 0x56, 0x34, 0x12};
    std::vector<uint8_t> info = {0x01, 0x00, 0x02, 0x00, 0x10, 0x00};
    std::string appName = "Demo Application";    // sent with a 0x00 after it
    std::string newAppName = "New Application";  // APP_NAME once a segment came in
    std::string updaterVersion = "QBU 1.0.0";    // VERSION in the boot updater
    std::string newBootVersion = "QBL 2.5.0";    // VERSION after the boot update

    // The image the host is expected to send; gives the length of each
    // segment (by order of selection). Segments beyond it, or all of them when
    // it is empty, are defaultSegmentLength bytes long.
    std::vector<uint8_t> image;
    uint32_t defaultSegmentLength = 1024;

    uint16_t blockSize = 256;
    RequestOrder order = RequestOrder::Sequential;
    uint32_t seed = 1;  // shuffled order, chatter and flood bytes

    // Status byte per segment, in order of transfer; missing entries are 0 (OK).
    std::vector<uint8_t> segmentStatus;

    double replyDelayMs = 1;             // from a command's last byte to its reply
    double statusDelayMs = 20;           // from the closing request to the status
    double restartAckDelayMs = 300;      // from RESTART to '$' of the boot updater
    double bootParamReadyDelayMs = 500;  // from BOOT_PARAM to 'Z' of the new bootloader

    // Line rate in baud, 10 bits per byte, in both directions; 0: no pacing.
    uint32_t baud = 0;

    // After the final RESTART, power on again like a fresh board.
    bool powerOnAgain = false;
    // Every power-on after the first is another board: its serial number is
    // one more than the last one's.
    bool newSerialEachPowerOn = false;
    // Power on again after this long without a byte either way (0: never).
    double idleResetMs = 0;

    FaultPlan fault;
};

}  // namespace quillet::sim
