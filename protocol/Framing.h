// Link framing: command frames out, reply frames and data requests in.
//
//   frame:        count | body (count bytes) | check (XOR of the body)
//   data request: offset (3 bytes LE) | length (2 bytes LE), unframed
#pragma once

#include <array>
#include <cstdint>

#include "serial/Channel.h"

namespace quillet::protocol {

// Command codes.
constexpr uint8_t CMD_VERSION = 0x81;
constexpr uint8_t CMD_SERIAL = 0x82;
constexpr uint8_t CMD_START_TRANSFER = 0x83;
constexpr uint8_t CMD_INFO = 0x84;
constexpr uint8_t CMD_SELECT_SEGMENT = 0x85;
constexpr uint8_t CMD_APP_NAME = 0x86;
constexpr uint8_t CMD_BOOT_PARAM = 0xEC;
constexpr uint8_t CMD_RESTART = 0xED;

// Single raw marker bytes.
constexpr uint8_t ReadyMarker = 'Z';
constexpr uint8_t SyncByte = 0xFF;
constexpr uint8_t AckMarker = '$';

constexpr int kRespBufSize = 256;
using RespBuf = std::array<uint8_t, kRespBufSize>;

constexpr int kDataRequestSize = 5;

// get_cmd failures.
constexpr int kNoCount = -1;
constexpr int kShortBody = -2;
constexpr int kBadCheck = -3;

// Writes count (n + 1, low byte), command, the n argument bytes (no write when
// n is 0) and the check byte, each with one send(). Returns the result of the
// last send, which covers the check byte only.
bool send_cmd(serial::Channel& port, uint8_t cmd, const uint8_t* args = nullptr, int32_t n = 0);

// Reads the count byte into resp[0], then count + 1 bytes into `buf` (256
// bytes; may be resp itself) with one get(). Returns the payload length, or
// kNoCount, kShortBody, kBadCheck. Partial bytes stay in the buffers.
int get_cmd(serial::Channel& port, RespBuf& resp, uint8_t* buf);

// Reads one data request into resp[0..4] with one get() and decodes it from
// whatever the buffer then holds. True only when all five bytes arrived.
bool daj(serial::Channel& port, RespBuf& resp, int32_t& offset, uint16_t& length);

}  // namespace quillet::protocol
