#include <gtest/gtest.h>
#include <termios.h>

#include <chrono>
#include <thread>

#include "serial/PosixChannel.h"
#include "support/ChannelContract.h"
#include "support/FakeChannel.h"
#include "support/Pty.h"

namespace quillet::serial {
namespace {

using namespace std::chrono;
using Bytes = std::vector<uint8_t>;

double msSince(steady_clock::time_point t) {
    return duration<double, std::milli>(steady_clock::now() - t).count();
}

class PtyChannel : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(pty.path.empty());
        ASSERT_TRUE(port.createcom(pty.path, 921600, kNoParity, 8, kOneStopBit));
    }
    test::Pty pty;
    PosixChannel port;
};

// The timeout contract that every platform's channel keeps, on a pseudo-terminal.
struct PtyPair {
    std::string skipReason() const { return pty.path.empty() ? "no pseudo-terminal" : ""; }
    bool open() { return port.createcom(pty.path, 921600, kNoParity, 8, kOneStopBit); }
    Channel& channel() { return port; }
    void write(const Bytes& bytes) { pty.write(bytes); }
    Bytes receive(size_t count) { return pty.receive(count); }
    void settle() { ASSERT_TRUE(pty.arrived(3)); }

    test::Pty pty;
    PosixChannel port;
};

// A thread that a busy machine runs only after its read's time is up still
// gets the bytes that came in time (here the read has no time at all).
TEST_F(PtyChannel, BytesThatCameInTimeAreReadByALateThread) {
    pty.write({'$', 1, 2});
    ASSERT_TRUE(pty.arrived(3));
    port.comtimeouts(0);
    uint8_t buf[3] = {};
    EXPECT_EQ(port.get(buf, 3), 3);
    EXPECT_EQ(Bytes(buf, buf + 3), (Bytes{'$', 1, 2}));
    EXPECT_EQ(port.get(buf, 1), 0);
}

TEST_F(PtyChannel, SecondOpenOfAnOpenPortFails) {
    PosixChannel other;
    EXPECT_FALSE(other.createcom(pty.path, 921600, kNoParity, 8, kOneStopBit));
    EXPECT_EQ(other.openFailure(), OpenFailure::InUse);
    port.closecom();
    EXPECT_TRUE(other.createcom(pty.path, 921600, kNoParity, 8, kOneStopBit));
}

TEST_F(PtyChannel, VanishedDeviceEndsReadsAtOnce) {
    port.comtimeouts(5000);
    close(pty.slave);
    pty.slave = -1;
    close(pty.master);
    pty.master = -1;
    uint8_t b = 0;
    const auto t = steady_clock::now();
    for (int i = 0; i < 10; ++i) EXPECT_EQ(port.get(&b, 1), 0);
    EXPECT_LT(msSince(t), 500);
}

TEST(Channel, MissingPortFailsToOpen) {
    PosixChannel port;
    EXPECT_FALSE(port.createcom("/dev/quillet-no-such-port", 115200, kNoParity, 8, kOneStopBit));
    EXPECT_EQ(port.openFailure(), OpenFailure::NoSuchPort);
    EXPECT_TRUE(port.closecom());
}

TEST(Channel, AllSpeedsAreAccepted) {
    for (uint32_t baud : {115200u, 256000u, 921600u, 4000000u}) {
        test::Pty pty;
        PosixChannel port;
        EXPECT_TRUE(port.createcom(pty.path, baud, kNoParity, 8, kOneStopBit)) << baud;
    }
}

// The port is left as it was found: a terminal stays a terminal after an
// upload, whatever speed and raw mode the upload used.
TEST(Channel, PortSettingsAreRestoredAtClose) {
    test::Pty pty;
    ASSERT_FALSE(pty.path.empty());
    termios before{};
    ASSERT_EQ(tcgetattr(pty.slave, &before), 0);
    before.c_lflag |= ICANON | ECHO | ISIG;
    before.c_iflag |= ICRNL | IXON;
    before.c_oflag |= OPOST;
    cfsetispeed(&before, B9600);
    cfsetospeed(&before, B9600);
    ASSERT_EQ(tcsetattr(pty.slave, TCSANOW, &before), 0);
    ASSERT_EQ(tcgetattr(pty.slave, &before), 0);

    PosixChannel port;
    ASSERT_TRUE(port.createcom(pty.path, 921600, kNoParity, 8, kOneStopBit));
    termios during{};
    ASSERT_EQ(tcgetattr(pty.slave, &during), 0);
    EXPECT_EQ(during.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(during.c_iflag & (ICRNL | IXON), 0u);
    const Bytes data = {'a', '\n', 0x11};
    port.send(data.data(), 3);
    port.closecom();

    termios after{};
    ASSERT_EQ(tcgetattr(pty.slave, &after), 0);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    EXPECT_EQ(after.c_cflag, before.c_cflag);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(cfgetospeed(&after), speed_t(B9600));
    EXPECT_EQ(pty.drain(), data);  // written raw, before the settings came back
}

// A driver may keep another rate than the one asked for and still report
// success; what it reports back decides.
TEST(Channel, SpeedReadBackMustMatch) {
    struct Case {
        uint32_t asked, reported;
        bool taken;
    };
    const Case cases[] = {
        {921600, 921600, true},  {4000000, 4000000, true},  {115200, 115384, true},
        {256000, 250000, false}, {4000000, 3000000, false}, {921600, 9600, false},
        {115200, 0, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(speedTaken(c.asked, c.reported), c.taken) << c.asked << " " << c.reported;
}

TEST(Channel, SendChunksByLineSpeed) {
    struct Case {
        uint32_t chunk;
        uint32_t length;
        std::vector<size_t> writes;
    };
    const Case cases[] = {
        {kWriteChunk, 5000, {2048, 2048, 904}},
        {kWriteChunk, 2048, {2048}},
        {kWriteChunk, 0, {}},
        {kSlowLineChunk, 3, {1, 1, 1}},
    };
    for (const auto& c : cases) {
        test::FakeChannel port;
        port.createcom("x", 0, 0, 8, 0);
        port.setChunk(c.chunk);
        const Bytes data(c.length, 0x55);
        EXPECT_TRUE(port.send(data.data(), c.length));
        std::vector<size_t> sizes;
        for (const auto& w : port.writes) sizes.push_back(w.size());
        EXPECT_EQ(sizes, c.writes);
    }
    test::FakeChannel slow;
    slow.createcom("x", 0, 0, 8, 0);
    slow.setChunk(kSlowLineChunk);
    const Bytes data(5000, 1);
    slow.send(data.data(), 5000);
    EXPECT_EQ(slow.writes.size(), 5000u);
}

TEST(Channel, ShortWriteMakesSendFalseAndIsNotRetried) {
    test::FakeChannel port;  // closed: every write reports 0
    const Bytes data(10, 1);
    EXPECT_FALSE(port.send(data.data(), 10));
    EXPECT_TRUE(port.writes.empty());
}

}  // namespace
}  // namespace quillet::serial

namespace quillet::test {
INSTANTIATE_TYPED_TEST_SUITE_P(Posix, ChannelContract, serial::PtyPair);
}  // namespace quillet::test
