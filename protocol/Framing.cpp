/*
 * Sends and receives the bootloader's frames over a serial::Channel. send_cmd writes the frame,
 * get_cmd reads a reply and checks that its XOR comes out to 0, and daj reads the fixed five-byte
 * data request.
 */
#include "protocol/Framing.h"

namespace quillet::protocol {

bool send_cmd(serial::Channel& port, uint8_t cmd, const uint8_t* args, int32_t n) {
    const uint8_t count = static_cast<uint8_t>(n + 1);
    // Starting the XOR from cmd puts the command byte into the check. The XOR of the whole body
    // and the check is then 0, which is what get_cmd tests. For example, cmd 0x85 with argument
    // 0x10 sends count 2 and check 0x95.
    uint8_t check = cmd;
    for (int32_t i = 0; i < n; ++i) check ^= args[i];
    port.send(&count, 1);
    port.send(&cmd, 1);
    if (n > 0) port.send(args, static_cast<uint32_t>(n));
    return port.send(&check, 1);
}

int get_cmd(serial::Channel& port, RespBuf& resp, uint8_t* buf) {
    if (port.get(resp.data(), 1) < 1) return kNoCount;
    const int n = resp[0];
    if (port.get(buf, n + 1) < n + 1) return kShortBody;
    uint8_t x = 0;
    for (int i = 0; i <= n; ++i) x ^= buf[i];
    return x == 0 ? n : kBadCheck;
}

bool daj(serial::Channel& port, RespBuf& resp, int32_t& offset, uint16_t& length) {
    const int got = port.get(resp.data(), kDataRequestSize);
    offset = resp[0] | (resp[1] << 8) | (resp[2] << 16);
    length = static_cast<uint16_t>(resp[3] | (resp[4] << 8));
    return got == kDataRequestSize;
}

}  // namespace quillet::protocol
