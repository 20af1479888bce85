// The Windows channel against a linked port pair: the read timeout model,
// raw writes, purge, exclusive access and open failures.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "WinPorts.h"
#include "serial/PortPath.h"
#include "serial/Win32Channel.h"

namespace quillet::serial {
namespace {

using namespace std::chrono;
using Bytes = std::vector<uint8_t>;

double msSince(steady_clock::time_point t) {
    return duration<double, std::milli>(steady_clock::now() - t).count();
}

class LinkedPorts : public ::testing::Test {
  protected:
    void SetUp() override {
        portName = test::envPort("QUILLET_WIN_PORT");
        const std::string peerName = test::envPort("QUILLET_WIN_PEER");
        if (portName.empty() || peerName.empty())
            GTEST_SKIP() << "QUILLET_WIN_PORT and QUILLET_WIN_PEER name no linked port pair";
        ASSERT_TRUE(port.createcom(devicePath(portName), 921600, kNoParity, 8, kOneStopBit))
            << port.openFailureText();
        ASSERT_TRUE(peer.createcom(devicePath(peerName), 921600, kNoParity, 8, kOneStopBit))
            << peer.openFailureText();
        peer.comtimeouts(200);
        drainPeer();
        port.comtimeouts(50);
        uint8_t stale[256];
        while (port.get(stale, sizeof stale) > 0) {
        }
    }
    void write(const Bytes& b) { peer.send(b.data(), static_cast<uint32_t>(b.size())); }
    Bytes drainPeer() {
        Bytes out;
        uint8_t buf[256];
        for (int n; (n = peer.get(buf, sizeof buf)) > 0;) out.insert(out.end(), buf, buf + n);
        return out;
    }

    std::string portName;
    Win32Channel port;
    Win32Channel peer;
};

TEST_F(LinkedPorts, SilentLineReturnsNothingAfterTheReadConstant) {
    port.comtimeouts(50);
    uint8_t b = 0;
    const auto t = steady_clock::now();
    EXPECT_EQ(port.get(&b, 1), 0);
    const double took = msSince(t);
    EXPECT_GE(took, 45);
    EXPECT_LT(took, 600);
}

TEST_F(LinkedPorts, ReadReturnsAsSoonAsAllBytesCame) {
    port.comtimeouts(5000);
    std::thread device([&] {
        std::this_thread::sleep_for(milliseconds(100));
        write({1, 2, 3});
        std::this_thread::sleep_for(milliseconds(100));
        write({4, 5, 6});
    });
    uint8_t buf[5] = {};
    const auto t = steady_clock::now();
    EXPECT_EQ(port.get(buf, 5), 5);
    EXPECT_LT(msSince(t), 1500);
    device.join();
    EXPECT_EQ(Bytes(buf, buf + 5), (Bytes{1, 2, 3, 4, 5}));
    uint8_t rest = 0;
    EXPECT_EQ(port.get(&rest, 1), 1);
    EXPECT_EQ(rest, 6);
}

TEST_F(LinkedPorts, GapLongerThanTheIntervalEndsTheRead) {
    port.comtimeouts(5000);
    std::thread device([&] {
        write({7});
        std::this_thread::sleep_for(milliseconds(2200));
        write({8});
    });
    uint8_t buf[5] = {};
    const auto t = steady_clock::now();
    EXPECT_EQ(port.get(buf, 5), 1);
    const double took = msSince(t);
    device.join();
    EXPECT_GE(took, 1450);
    EXPECT_LT(took, 2150);
}

TEST_F(LinkedPorts, NothingWithinTheReadConstantReturnsZero) {
    port.comtimeouts(1000);
    uint8_t buf[5] = {};
    const auto t = steady_clock::now();
    EXPECT_EQ(port.get(buf, 5), 0);
    const double took = msSince(t);
    EXPECT_GE(took, 950);
    EXPECT_LT(took, 1600);
}

TEST_F(LinkedPorts, TotalConstantEndsATricklingRead) {
    port.comtimeouts(1000);  // shorter than the 1500 ms interval: only the total can end it
    std::atomic<bool> stop{false};
    std::thread device([&] {
        while (!stop) {
            write({9});
            std::this_thread::sleep_for(milliseconds(300));
        }
    });
    uint8_t buf[64] = {};
    const auto t = steady_clock::now();
    const int got = port.get(buf, 64);
    const double took = msSince(t);
    stop = true;
    device.join();
    EXPECT_GE(got, 2);
    EXPECT_LT(got, 64);
    EXPECT_GE(took, 950);
    EXPECT_LT(took, 1600);
}

TEST_F(LinkedPorts, WritesArriveRawAndPurgeDropsUnreadInput) {
    for (uint32_t chunk : {kWriteChunk, kSlowLineChunk}) {
        port.setChunk(chunk);
        const Bytes data = {0x01, 0x81, 0x81, 0x11, 0x13, 0x0D, 0x0A, 0x00, 0xFF};
        EXPECT_TRUE(port.send(data.data(), static_cast<uint32_t>(data.size())));
        EXPECT_EQ(drainPeer(), data) << "chunk " << chunk;
    }
    const Bytes big(5000, 0xA5);
    port.setChunk(kWriteChunk);
    EXPECT_TRUE(port.send(big.data(), static_cast<uint32_t>(big.size())));
    EXPECT_EQ(drainPeer(), big);

    write({1, 2, 3});
    std::this_thread::sleep_for(milliseconds(200));
    port.purge();
    port.comtimeouts(50);
    uint8_t b = 0;
    EXPECT_EQ(port.get(&b, 1), 0);
}

TEST_F(LinkedPorts, LineControlAndPurgeOnAnOpenPortLeaveItUsable) {
    port.clearRts();  // may fail on ports without modem lines; nobody looks
    port.setDtr();
    port.purge();
    write({0x5A});
    port.comtimeouts(1000);
    uint8_t b = 0;
    EXPECT_EQ(port.get(&b, 1), 1);
    EXPECT_EQ(b, 0x5A);
}

// Wine shares serial devices whatever the share mode asks for.
bool underWine() {
    const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

TEST_F(LinkedPorts, SecondOpenOfAnOpenPortFails) {
    if (underWine()) GTEST_SKIP() << "Wine does not enforce exclusive opens of serial devices";
    Win32Channel other;
    EXPECT_FALSE(other.createcom(devicePath(portName), 921600, kNoParity, 8, kOneStopBit));
    EXPECT_EQ(other.openFailure(), OpenFailure::InUse) << other.openFailureText();
    EXPECT_EQ(other.openFailureText().rfind("Error: CreateFile: ", 0), 0u);
    port.closecom();
    EXPECT_TRUE(other.createcom(devicePath(portName), 921600, kNoParity, 8, kOneStopBit))
        << other.openFailureText();
}

TEST_F(LinkedPorts, EverySpeedOfTheListOpens) {
    port.closecom();
    for (uint32_t baud : {115200u, 256000u, 921600u, 4000000u}) {
        EXPECT_TRUE(port.createcom(devicePath(portName), baud, kNoParity, 8, kOneStopBit))
            << baud << ": " << port.openFailureText();
        port.closecom();
    }
}

TEST(Win32Channel, MissingPortsFailToOpen) {
    for (const char* name : {"COM250", ""}) {
        Win32Channel port;
        EXPECT_FALSE(port.createcom(devicePath(name), 115200, kNoParity, 8, kOneStopBit)) << name;
        EXPECT_NE(port.openFailure(), OpenFailure::None) << name;
        EXPECT_EQ(port.openFailureText().rfind("Error: CreateFile: ", 0), 0u)
            << port.openFailureText();
        EXPECT_GT(port.openFailureText().size(), sizeof "Error: CreateFile: ") << name;
        EXPECT_TRUE(port.closecom());
        uint8_t b = 0;
        EXPECT_EQ(port.get(&b, 1), 0);
    }
    Win32Channel port;
    port.createcom(devicePath("COM250"), 115200, kNoParity, 8, kOneStopBit);
    EXPECT_EQ(port.openFailure(), OpenFailure::NoSuchPort) << port.openFailureText();
}

TEST(Win32Channel, ClosedChannelWritesNothingAndCloseIsAlwaysTrue) {
    Win32Channel port;
    const Bytes data(10, 1);
    EXPECT_FALSE(port.send(data.data(), 10));
    EXPECT_TRUE(port.send(data.data(), 0));
    EXPECT_FALSE(port.comtimeouts(50));
    EXPECT_TRUE(port.closecom());
    EXPECT_TRUE(port.closecom());
}

}  // namespace
}  // namespace quillet::serial
