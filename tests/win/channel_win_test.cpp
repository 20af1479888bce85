// The Windows channel against a linked port pair: the timeout contract that
// every platform's channel keeps (tests/support/ChannelContract.h), large
// writes, line control, exclusive access and open failures.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "WinPorts.h"
#include "serial/PortPath.h"
#include "serial/SystemChannel.h"
#include "support/ChannelContract.h"

namespace quillet::serial {
namespace {

using namespace std::chrono;
using Bytes = std::vector<uint8_t>;

// The timeout contract that every platform's channel keeps, on the linked pair.
struct LinkedPair {
    std::string skipReason() const {
        return test::envPort("QUILLET_WIN_PORT").empty() ||
                       test::envPort("QUILLET_WIN_PEER").empty()
                   ? "QUILLET_WIN_PORT and QUILLET_WIN_PEER name no linked port pair"
                   : "";
    }
    OpenResult open() {
        for (auto [channel, variable] :
             {std::pair{&port, "QUILLET_WIN_PORT"}, std::pair{&peer, "QUILLET_WIN_PEER"}}) {
            OpenResult opened = channel->createcom(devicePath(test::envPort(variable)), 921600,
                                                   kNoParity, 8, kOneStopBit);
            if (!opened) return opened;
        }
        // Nothing left over from an earlier test on either end.
        peer.comtimeouts(200);
        receive(SIZE_MAX);
        port.comtimeouts(50);
        uint8_t stale[256];
        while (port.get(stale, sizeof stale) > 0) {
        }
        return {};
    }
    Channel& channel() { return port; }
    void write(const Bytes& b) { peer.send(b.data(), static_cast<uint32_t>(b.size())); }
    // Up to `count` bytes, until the peer's 200 ms read constant passes without any.
    Bytes receive(size_t count) {
        Bytes out;
        uint8_t buf[256];
        while (out.size() < count) {
            const int n =
                peer.get(buf, static_cast<int>(std::min<size_t>(sizeof buf, count - out.size())));
            if (n <= 0) break;
            out.insert(out.end(), buf, buf + n);
        }
        return out;
    }
    // The driver tells nobody when bytes have come: a generous while.
    void settle() { std::this_thread::sleep_for(milliseconds(200)); }

    SystemChannel port;
    SystemChannel peer;
};

class LinkedPorts : public ::testing::Test {
  protected:
    void SetUp() override {
        portName = test::envPort("QUILLET_WIN_PORT");
        const std::string peerName = test::envPort("QUILLET_WIN_PEER");
        if (portName.empty() || peerName.empty())
            GTEST_SKIP() << "QUILLET_WIN_PORT and QUILLET_WIN_PEER name no linked port pair";
        const OpenResult portOpened =
            port.createcom(devicePath(portName), 921600, kNoParity, 8, kOneStopBit);
        ASSERT_TRUE(portOpened) << portOpened.text;
        const OpenResult peerOpened =
            peer.createcom(devicePath(peerName), 921600, kNoParity, 8, kOneStopBit);
        ASSERT_TRUE(peerOpened) << peerOpened.text;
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
    SystemChannel port;
    SystemChannel peer;
};

TEST_F(LinkedPorts, LargeWritesArriveWhole) {
    const Bytes big(5000, 0xA5);
    port.setChunk(kWriteChunk);
    EXPECT_TRUE(port.send(big.data(), static_cast<uint32_t>(big.size())));
    EXPECT_EQ(drainPeer(), big);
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
    SystemChannel other;
    const OpenResult refused =
        other.createcom(devicePath(portName), 921600, kNoParity, 8, kOneStopBit);
    EXPECT_EQ(refused.failure, OpenFailure::InUse) << refused.text;
    EXPECT_EQ(refused.text.rfind("Error: CreateFile: ", 0), 0u);
    port.closecom();
    const OpenResult opened =
        other.createcom(devicePath(portName), 921600, kNoParity, 8, kOneStopBit);
    EXPECT_TRUE(opened) << opened.text;
}

TEST_F(LinkedPorts, EverySpeedOfTheListOpens) {
    port.closecom();
    for (uint32_t baud : {115200u, 256000u, 921600u, 4000000u}) {
        const OpenResult opened =
            port.createcom(devicePath(portName), baud, kNoParity, 8, kOneStopBit);
        EXPECT_TRUE(opened) << baud << ": " << opened.text;
        port.closecom();
    }
}

// The rate a port is set to when nobody holds it: set with a handle of its
// own, or read back that way (0 when the port cannot be opened).
DWORD idleRate(const std::string& name, DWORD set = 0) {
    const HANDLE h = CreateFileA(devicePath(name).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                 nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return 0;
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    DWORD rate = 0;
    if (GetCommState(h, &dcb)) {
        if (set) {
            dcb.BaudRate = set;
            SetCommState(h, &dcb);
            GetCommState(h, &dcb);
        }
        rate = dcb.BaudRate;
    }
    CloseHandle(h);
    return rate;
}

// A port is left as it was found: closing puts its settings back.
TEST_F(LinkedPorts, CloseLeavesThePortAsItWasFound) {
    port.closecom();
    ASSERT_EQ(idleRate(portName, 9600), 9600u);
    const OpenResult opened =
        port.createcom(devicePath(portName), 921600, kNoParity, 8, kOneStopBit);
    ASSERT_TRUE(opened) << opened.text;
    port.closecom();
    EXPECT_EQ(idleRate(portName), 9600u);
}

TEST(Win32Channel, MissingPortsFailToOpen) {
    for (const char* name : {"COM250", ""}) {
        SystemChannel port;
        const OpenResult opened =
            port.createcom(devicePath(name), 115200, kNoParity, 8, kOneStopBit);
        EXPECT_FALSE(opened) << name;
        EXPECT_NE(opened.failure, OpenFailure::None) << name;
        EXPECT_EQ(opened.text.rfind("Error: CreateFile: ", 0), 0u) << opened.text;
        EXPECT_GT(opened.text.size(), sizeof "Error: CreateFile: ") << name;
        EXPECT_TRUE(port.closecom());
        uint8_t b = 0;
        EXPECT_EQ(port.get(&b, 1), 0);
    }
    SystemChannel port;
    const OpenResult missing =
        port.createcom(devicePath("COM250"), 115200, kNoParity, 8, kOneStopBit);
    EXPECT_EQ(missing.failure, OpenFailure::NoSuchPort) << missing.text;
}

TEST(Win32Channel, ClosedChannelWritesNothingAndCloseIsAlwaysTrue) {
    SystemChannel port;
    const Bytes data(10, 1);
    EXPECT_FALSE(port.send(data.data(), 10));
    EXPECT_TRUE(port.send(data.data(), 0));
    EXPECT_FALSE(port.comtimeouts(50));
    EXPECT_TRUE(port.closecom());
    EXPECT_TRUE(port.closecom());
}

}  // namespace
}  // namespace quillet::serial

namespace quillet::test {
INSTANTIATE_TYPED_TEST_SUITE_P(Win32, ChannelContract, serial::LinkedPair);
}  // namespace quillet::test
