#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "serial/SystemChannel.h"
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
    SystemChannel port;
};

// The timeout contract that every platform's channel keeps, on a pseudo-terminal.
struct PtyPair {
    std::string skipReason() const { return pty.path.empty() ? "no pseudo-terminal" : ""; }
    OpenResult open() { return port.createcom(pty.path, 921600, kNoParity, 8, kOneStopBit); }
    Channel& channel() { return port; }
    void write(const Bytes& bytes) { pty.write(bytes); }
    Bytes receive(size_t count) { return pty.receive(count); }
    void settle() { ASSERT_TRUE(pty.arrived(3)); }

    test::Pty pty;
    SystemChannel port;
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
    SystemChannel other;
    EXPECT_EQ(other.createcom(pty.path, 921600, kNoParity, 8, kOneStopBit).failure,
              OpenFailure::InUse);
    port.closecom();
    EXPECT_TRUE(other.createcom(pty.path, 921600, kNoParity, 8, kOneStopBit));
}

// Another program with the pseudo-terminal's slave open as its standard
// input (and not its master: that would make it the device's end), for
// `seconds`.
class OtherProgram {
  public:
    OtherProgram(const test::Pty& pty, const char* seconds) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, pty.path.c_str(), O_RDWR | O_NOCTTY, 0);
        posix_spawn_file_actions_addclose(&actions, pty.master);
        posix_spawn_file_actions_addclose(&actions, pty.slave);
        char sleep[] = "sleep";
        std::string s = seconds;
        char* argv[] = {sleep, s.data(), nullptr};
        if (posix_spawnp(&pid, "sleep", &actions, nullptr, argv, environ) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~OtherProgram() { end(); }
    bool holds(const std::string& device) const {
        const std::string fd0 = "/proc/" + std::to_string(pid) + "/fd/0";
        for (int i = 0; i < 500; ++i) {
            std::error_code ec;
            if (std::filesystem::read_symlink(fd0, ec) == device) return true;
            std::this_thread::sleep_for(milliseconds(10));
        }
        return false;
    }
    void end(bool kill = true) {
        if (pid <= 0) return;
        if (kill) ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        pid = -1;
    }
    pid_t pid = -1;
};

// A port opened again and again is searched for other holders only when
// something may have opened it since: a program that opens it between two
// uploads is still refused by name; one that opened it and has gone, or has
// been refused, does not keep the port from opening.
TEST_F(PtyChannel, ProgramThatOpensThePortBetweenOpensIsRefusedNamingIt) {
    port.closecom();
    ASSERT_TRUE(port.createcom(pty.path, 921600, kNoParity, 8, kOneStopBit));
    port.closecom();
    {
        OtherProgram came(pty, "0");  // opens the port and ends at once
        came.end(false);
    }
    ASSERT_TRUE(port.createcom(pty.path, 921600, kNoParity, 8, kOneStopBit));
    port.closecom();
    for (int round = 0; round < 2; ++round) {
        OtherProgram holder(pty, "60");
        ASSERT_TRUE(holder.holds(pty.path));
        const OpenResult opened = port.createcom(pty.path, 921600, kNoParity, 8, kOneStopBit);
        EXPECT_EQ(opened.failure, OpenFailure::InUse);
        EXPECT_EQ(opened.text, pty.path.substr(5) + " is in use by sleep (PID " +
                                   std::to_string(holder.pid) + ")");
        holder.end();
        ASSERT_TRUE(port.createcom(pty.path, 921600, kNoParity, 8, kOneStopBit));
        port.closecom();
        ASSERT_TRUE(port.createcom(pty.path, 921600, kNoParity, 8, kOneStopBit));
        port.closecom();
    }
}

// Ports opened at the same moment share one search for other holders: each
// still gets the answer for its own device.
TEST(Channel, PortsOpenedAtOnceGetTheirOwnAnswers) {
    constexpr int kPorts = 8;
    std::vector<std::unique_ptr<test::Pty>> ptys;
    for (int i = 0; i < kPorts; ++i) {
        ptys.push_back(std::make_unique<test::Pty>());
        ASSERT_FALSE(ptys.back()->path.empty());
        // Not handed on to the program below.
        fcntl(ptys.back()->master, F_SETFD, FD_CLOEXEC);
        fcntl(ptys.back()->slave, F_SETFD, FD_CLOEXEC);
    }
    OtherProgram holder(*ptys[3], "60");
    ASSERT_TRUE(holder.holds(ptys[3]->path));
    for (int round = 0; round < 3; ++round) {
        std::vector<SystemChannel> ports(kPorts);
        std::vector<OpenResult> opened(kPorts);
        std::vector<std::thread> threads;
        for (int i = 0; i < kPorts; ++i)
            threads.emplace_back([&, i] {
                opened[i] = ports[i].createcom(ptys[i]->path, 921600, kNoParity, 8, kOneStopBit);
            });
        for (auto& t : threads) t.join();
        for (int i = 0; i < kPorts; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(static_cast<bool>(opened[i]), i != 3) << opened[i].text;
        }
        EXPECT_EQ(opened[3].text, ptys[3]->path.substr(5) + " is in use by sleep (PID " +
                                      std::to_string(holder.pid) + ")");
    }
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
    SystemChannel port;
    const OpenResult opened =
        port.createcom("/dev/quillet-no-such-port", 115200, kNoParity, 8, kOneStopBit);
    EXPECT_EQ(opened.failure, OpenFailure::NoSuchPort);
    EXPECT_TRUE(port.closecom());
}

TEST(Channel, AllSpeedsAreAccepted) {
    for (uint32_t baud : {115200u, 256000u, 921600u, 4000000u}) {
        test::Pty pty;
        SystemChannel port;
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

    SystemChannel port;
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
