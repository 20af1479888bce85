/*
 * Checks the command framing layer against a fake channel. send_cmd writes a count byte, the
 * command, its arguments and a check byte as separate writes. get_cmd reads a counted, checked
 * reply, and daj decodes a five-byte offset-and-length record. Each test opens the fake port with
 * createcom first, and the fake's clock, now, shows how long the reads waited.
 */
#include "protocol/Framing.h"

#include <gtest/gtest.h>

#include "support/FakeChannel.h"

namespace quillet::protocol {
namespace {

using Bytes = std::vector<uint8_t>;

// The expected frame for one command: the count is the number of arguments plus one, and the check
// byte is the XOR of the command and its arguments, as in 0xEC^1^2^3^4 = 0xE8.
struct CommandCase {
    uint8_t cmd;
    Bytes args;
    std::vector<Bytes> writes;  // one entry per send()
};

TEST(Framing, CommandFramesGoOutAsSeparateWrites) {
    const CommandCase cases[] = {
        {CMD_VERSION, {}, {{0x01}, {0x81}, {0x81}}},
        {CMD_RESTART, {}, {{0x01}, {0xED}, {0xED}}},
        {CMD_SELECT_SEGMENT, {0x12}, {{0x02}, {0x85}, {0x12}, {0x97}}},
        {CMD_BOOT_PARAM, {1, 2, 3, 4}, {{0x05}, {0xEC}, {1, 2, 3, 4}, {0xE8}}},
        {CMD_BOOT_PARAM,
         {0x11, 0x22, 0x33, 0x44},
         {{0x05}, {0xEC}, {0x11, 0x22, 0x33, 0x44}, {0xA8}}},
    };
    for (const auto& c : cases) {
        test::FakeChannel port;
        port.createcom("x", 0, 0, 8, 0);
        EXPECT_TRUE(send_cmd(port, c.cmd, c.args.data(), static_cast<int32_t>(c.args.size())));
        EXPECT_EQ(port.writes, c.writes) << "command " << int(c.cmd);
    }
}

// 256 arguments plus the command make 257, and only its low byte, 0x01, is sent.
TEST(Framing, ArgumentCountEntersTheCountByteTruncated) {
    test::FakeChannel port;
    port.createcom("x", 0, 0, 8, 0);
    Bytes args(256, 0);
    send_cmd(port, CMD_INFO, args.data(), 256);
    EXPECT_EQ(port.writes.front(), Bytes{0x01});  // 257 truncated to a byte
}

TEST(Framing, GetCmdResults) {
    struct Case {
        Bytes line;
        int result;
        Bytes payload;
    };
    // Each line is a count, that many payload bytes and their XOR: 0x41^0x42^0x43 = 0x40, so a
    // last byte of 0x41 fails the check, and two of the three bytes make a short body.
    const Case cases[] = {
        {{0x00, 0x00}, 0, {}},
        {{0x03, 0x41, 0x42, 0x43, 0x40}, 3, {0x41, 0x42, 0x43}},
        {{0x03, 0x41, 0x42, 0x43, 0x41}, kBadCheck, {}},
        {{0x03, 0x41, 0x42}, kShortBody, {}},
        {{}, kNoCount, {}},
    };
    for (const auto& c : cases) {
        test::FakeChannel port;
        port.createcom("x", 0, 0, 8, 0);
        port.comtimeouts(5000);
        port.reply(c.line);
        RespBuf resp{};
        uint8_t buf[256] = {};
        const int n = get_cmd(port, resp, buf);
        EXPECT_EQ(n, c.result);
        // A negative result is an error code, so the payload is compared only on success.
        if (n >= 0) {
            EXPECT_EQ(Bytes(buf, buf + n), c.payload);
        }
        // A short body waits for the whole read timeout; the others do not.
        if (c.result == kShortBody || c.result == kNoCount) {
            EXPECT_GE(port.now, 1500);
        } else {
            EXPECT_EQ(port.now, 0);
        }
    }
}

TEST(Framing, GetCmdIntoTheReplyBufferOverwritesTheCount) {
    test::FakeChannel port;
    port.createcom("x", 0, 0, 8, 0);
    // The count 1 first lands in resp[0] and is then replaced by the payload byte 0x12.
    port.reply({0x01, 0x12, 0x12});
    RespBuf resp{};
    EXPECT_EQ(get_cmd(port, resp, resp.data()), 1);
    EXPECT_EQ(resp[0], 0x12);
}

TEST(Framing, DajDecodesLittleEndianAndNeedsAllFiveBytes) {
    test::FakeChannel port;
    port.createcom("x", 0, 0, 8, 0);
    port.comtimeouts(5000);
    // Two records fill ten bytes, each three offset bytes then two length bytes, low byte first;
    // the two bytes left over cannot fill a third record.
    port.reply({0x10, 0x20, 0x00, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x02});
    RespBuf resp{};
    int32_t offset = 0;
    uint16_t length = 0;
    ASSERT_TRUE(daj(port, resp, offset, length));
    EXPECT_EQ(offset, 0x2010);
    EXPECT_EQ(length, 256);
    ASSERT_TRUE(daj(port, resp, offset, length));
    EXPECT_EQ(offset, 0xFFFFFF);
    EXPECT_EQ(length, 0xFFFF);
    EXPECT_FALSE(daj(port, resp, offset, length));
}

}  // namespace
}  // namespace quillet::protocol
