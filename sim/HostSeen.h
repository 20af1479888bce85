// What the simulated device saw of the host: every byte, every command, the
// data of every segment and the timing of every data request.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace quillet::sim {

struct ReceivedByte {
    double atMs = 0;
    uint8_t value = 0;
};

struct CommandSeen {
    double atMs = 0;  // arrival of the check byte
    uint8_t code = 0;
    std::vector<uint8_t> args;
    bool checkOk = true;  // frames with a wrong check byte are recorded but not obeyed
};

struct RequestSeen {
    uint32_t offset = 0;
    uint16_t length = 0;
    double sentMs = 0;                 // the request's last byte is on the line
    std::optional<double> answerMs;    // the first byte of the host's answer came in
    std::optional<double> completeMs;  // the last byte of the answer came in
};

struct SegmentSeen {
    uint8_t marker = 0;         // as selected by the host
    std::vector<uint8_t> data;  // reassembled from the host's answers
    uint8_t status = 0;         // as reported to the host
    bool complete = false;      // every request was answered and the status sent
    uint32_t conflicts = 0;     // bytes sent again with a different value
};

struct UploadSeen {
    double poweredOnMs = 0;
    std::vector<CommandSeen> commands;
    std::vector<SegmentSeen> segments;
    std::vector<RequestSeen> requests;  // the closing zero-length requests included
    std::optional<std::array<uint8_t, 4>> bootParameter;
    // The catch: when the device's thread read the host's first sync byte
    // off the line (its arrival by the line's pace is in HostSeen::received),
    // and when it handed its answer to the line.
    std::optional<double> syncReadMs;
    std::optional<double> syncAnsweredMs;
    bool completed = false;  // ended by the final RESTART
    std::optional<double> completedMs;
};

struct HostSeen {
    std::vector<ReceivedByte> received;
    std::vector<UploadSeen> uploads;  // one per power-on
    uint32_t strayBytes = 0;          // bytes that came when the device expected none

    int uploadsCompleted() const {
        int n = 0;
        for (const auto& u : uploads) n += u.completed ? 1 : 0;
        return n;
    }
};

}  // namespace quillet::sim
