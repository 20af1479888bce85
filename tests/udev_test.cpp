// Real USB serial adapters as the port list, quillet-cli and an upload meet
// them, on devices mocked by umockdev: the udev path of the program runs as
// on a station (enumeration, properties, the hot-plug monitor), and an
// adapter's /dev node is a pseudo-terminal that the simulator serves.
// Runs under umockdev-wrapper (ctest label udev).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "serial/PortFacts.h"
#include "serial/RegMonitorThread.h"
#include "sim/Image.h"
#include "sim/PtySimulator.h"
#include "support/CliProcess.h"
#include "support/Pty.h"
#include "support/TempFile.h"
#include "udev/Testbed.h"

namespace quillet {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::Cli;
using test::contains;

// Every test: its own sandbox, an empty port folder of its own.
class Udev : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(test::underUmockdev()) << "run under umockdev-wrapper";
        ASSERT_FALSE(temp.path().empty());
        ::setenv("QUILLET_PORT_DIR", (dir / "ports").c_str(), 1);
        ASSERT_TRUE(bed.add(test::kSystemTtys));
    }
    static std::set<std::string> names() {
        std::set<std::string> n;
        for (const auto& p : serial::listPortFacts()) n.insert(p.name);
        return n;
    }

    test::TempDir temp;
    fs::path dir = temp.path();
    test::Testbed bed;
};

template <class Check>
bool waitUntil(Check check, std::chrono::milliseconds limit = 10s) {
    const auto until = Clock::now() + limit;
    while (!check()) {
        if (Clock::now() > until) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

sim::Scenario scenarioFor(const std::vector<uint8_t>& image) {
    sim::Scenario s;
    s.image = image;
    s.powerOnDelayMs = 100;
    return s;
}

// The three common kinds of adapter, and both ports of a dual one, are
// listed with where they are plugged and which adapter each is; the
// console's UART, a UART placeholder, the console and a virtual terminal are
// not. In the program, in columns and as JSON, as in the list the code reads.
TEST_F(Udev, AdaptersAreListedWithTheirSocketsAndSerialNumbers) {
    const auto ftdi = test::ftdi("1-1.4.2", "ttyUSB0");
    const auto cp = test::cp210x("1-1.3", "ttyUSB1");
    const auto acm = test::cdcAcm("1-2", "ttyACM0");
    const auto dualA = test::ft2232("1-1.4.3", "ttyUSB2", "0");
    const auto dualB = test::ft2232("1-1.4.3", "ttyUSB3", "1");
    for (const auto* a : {&ftdi, &cp, &acm, &dualA, &dualB}) ASSERT_TRUE(bed.add(*a));

    struct Row {
        std::string name, location, byPath, vendorId, productId, vendor, product, serial, driver,
            interface;
    };
    const std::vector<Row> expected = {
        {"ttyACM0", "1-2", "pci-0000:00:14.0-usb-0:2:1.0", "2e8a", "000a", "Raspberry Pi", "Pico",
         "E6614C311B7C9A2F", "cdc_acm", "00"},
        {"ttyUSB0", "1-1.4.2", "pci-0000:00:14.0-usb-0:1.4.2:1.0-port0", "0403", "6001", "FTDI",
         "FT232R USB UART", "A10K3QZ1", "ftdi_sio", "00"},
        {"ttyUSB1", "1-1.3", "pci-0000:00:14.0-usb-0:1.3:1.0-port0", "10c4", "ea60", "Silicon Labs",
         "CP2102 USB to UART Bridge Controller", "0001", "cp210x", "00"},
        {"ttyUSB2", "1-1.4.3", "pci-0000:00:14.0-usb-0:1.4.3:1.0-port0", "0403", "6010", "FTDI",
         "Dual RS232-HS", "FT2X9QKA", "ftdi_sio", "00"},
        {"ttyUSB3", "1-1.4.3:1.1", "pci-0000:00:14.0-usb-0:1.4.3:1.1-port0", "0403", "6010", "FTDI",
         "Dual RS232-HS", "FT2X9QKA", "ftdi_sio", "01"},
    };
    auto ports = serial::listPortFacts();
    std::sort(ports.begin(), ports.end(), [](auto& a, auto& b) { return a.name < b.name; });
    ASSERT_EQ(ports.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        const auto& p = ports[i];
        const auto& e = expected[i];
        SCOPED_TRACE(e.name);
        EXPECT_EQ(p.name, e.name);
        EXPECT_EQ(p.location, e.location);
        EXPECT_EQ(p.byPath, e.byPath);
        EXPECT_EQ(p.path, e.byPath.substr(0, e.byPath.rfind(":1.") + 4));
        EXPECT_EQ(p.vendorId + ":" + p.productId, e.vendorId + ":" + e.productId);
        EXPECT_EQ(p.vendor, e.vendor);
        EXPECT_EQ(p.product, e.product);
        EXPECT_EQ(p.serial, e.serial);
        EXPECT_EQ(p.interfaceNumber, e.interface);
        EXPECT_EQ(p.driver, e.driver);
        // A station looks up the one port it was given by name, not the list.
        EXPECT_EQ(serial::portLocation(e.name), e.location);
    }
    // Ports the list leaves out have no location either: the console's
    // UART, a placeholder, a virtual terminal, a name /dev does not have.
    for (const char* name : {"ttyS0", "ttyS1", "tty0", "console", "ttyUSB9", "", "../ttyUSB0"})
        EXPECT_EQ(serial::portLocation(name), "") << name;

    Cli table({"--list-ports"});
    ASSERT_EQ(table.wait(), 0) << table.err();
    const auto lines = test::linesOf(table.out());
    ASSERT_EQ(lines.size(), expected.size() + 1) << table.out();
    EXPECT_EQ(lines[0].rfind("PORT", 0), 0u);
    // Columns line up: every row has its location where the header has LOCATION.
    const size_t at = lines[0].find("LOCATION");
    for (const auto& e : expected) {
        const auto row = std::find_if(lines.begin(), lines.end(),
                                      [&](auto& l) { return l.rfind(e.name + " ", 0) == 0; });
        ASSERT_NE(row, lines.end()) << table.out();
        EXPECT_EQ(row->substr(at, e.location.size() + 1), e.location + " ") << *row;
        for (const auto& part :
             {e.vendorId + ":" + e.productId, e.serial, e.vendor + " " + e.product})
            EXPECT_TRUE(contains(*row, part)) << *row;
    }

    Cli json({"--list-ports", "--format", "json"});
    ASSERT_EQ(json.wait(), 0) << json.err();
    const auto list = nlohmann::json::parse(json.out());
    ASSERT_EQ(list.size(), expected.size());
    for (const auto& e : expected) {
        const auto it =
            std::find_if(list.begin(), list.end(), [&](auto& j) { return j["port"] == e.name; });
        ASSERT_NE(it, list.end());
        EXPECT_EQ((*it)["location"], e.location);
        EXPECT_EQ((*it)["serial"], e.serial);
        EXPECT_EQ((*it)["by_path"], e.byPath);
        EXPECT_EQ((*it)["vendor_id"], e.vendorId);
    }

    // Either port of the dual adapter by its interface; by the serial number
    // they share, neither. (Given beside its name, the port is found twice.)
    test::TempFile image(sim::makeAppImage(100));
    Cli second(
        {"--port", "usb:1-1.4.3:1.1", "--port", "ttyUSB3", "--file", image.path(), "--no-db"});
    EXPECT_EQ(second.wait(), 2);
    EXPECT_TRUE(contains(second.err(), "ttyUSB3")) << second.err();
    Cli shared({"--port", "serial:FT2X9QKA", "--file", image.path(), "--no-db"});
    EXPECT_EQ(shared.wait(), 2);
    EXPECT_TRUE(contains(shared.err(), "more than one port with serial number FT2X9QKA"))
        << shared.err();
}

// Adapters plugged in and pulled out while the program runs: the monitor
// reports each change, and the list read then already shows it.
TEST_F(Udev, ListFollowsAdaptersComingAndGoing) {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::set<std::string>> seen;  // the list as read at each change
    serial::TRegMonitorThread monitor([&] {
        auto now = names();
        std::lock_guard lock(mutex);
        seen.push_back(std::move(now));
        changed.notify_all();
    });
    monitor.Start();
    EXPECT_TRUE(names().empty());

    const auto waitForList = [&](const std::set<std::string>& want) {
        const auto start = Clock::now();
        std::unique_lock lock(mutex);
        const bool ok =
            changed.wait_for(lock, 1s, [&] { return !seen.empty() && seen.back() == want; });
        std::cout
            << "[list followed in "
            << std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count()
            << " ms]\n";
        return ok;
    };
    const auto ftdi = test::ftdi("1-1.4.2", "ttyUSB0");
    const auto acm = test::cdcAcm("1-2", "ttyACM0");
    ASSERT_TRUE(bed.plug(ftdi));
    EXPECT_TRUE(waitForList({"ttyUSB0"}));
    ASSERT_TRUE(bed.plug(acm));
    EXPECT_TRUE(waitForList({"ttyUSB0", "ttyACM0"}));
    bed.unplug(ftdi);
    EXPECT_TRUE(waitForList({"ttyACM0"}));
    bed.unplug(acm);
    EXPECT_TRUE(waitForList({}));
}

// quillet-devsim serves the mocked /dev/ttyUSB0 (--master-fd): an upload by
// that name goes through the program's real path and arrives byte-exact.
TEST_F(Udev, UploadThroughAMockedAdapterIsByteExact) {
    const auto ftdi = test::ftdi("1-1.4.2", "ttyUSB0");
    ASSERT_TRUE(bed.add(ftdi));
    const int master = bed.deviceFd("/dev/ttyUSB0");
    ASSERT_GE(master, 0);
    const auto bytes = sim::makeAppImage(20000);
    test::TempFile image(bytes);
    test::TempFile devsimOut({}, ".out");
    const pid_t devsim = ::fork();
    if (devsim == 0) {
        ::dup2(master, 3);
        const int out = ::open(devsimOut.path().c_str(), O_WRONLY | O_TRUNC);
        ::dup2(out, 1);
        ::execl(QUILLET_DEVSIM, QUILLET_DEVSIM, "--master-fd", "3", "--image", image.path().c_str(),
                "--power-on-delay", "100", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ASSERT_GT(devsim, 0);
    ASSERT_TRUE(waitUntil([&] { return contains(test::readText(devsimOut.path()), "/dev/pts/"); }));

    test::TempFile report({}, ".jsonl");
    Cli upload({"--port", "ttyUSB0", "--file", image.path(), "--report", report.path(), "--no-db"});
    EXPECT_EQ(upload.wait(), 0) << upload.err();
    // Given by its name, the port's record still says where it is plugged.
    const auto records = test::linesOf(test::readText(report.path()));
    EXPECT_EQ(records.size(), 1u);
    if (!records.empty()) EXPECT_EQ(nlohmann::json::parse(records[0])["location"], "1-1.4.2");
    EXPECT_TRUE(waitUntil([&] { return contains(test::readText(devsimOut.path()), "upload 1:"); }));
    ::kill(devsim, SIGTERM);
    ::waitpid(devsim, nullptr, 0);
    const std::string summary = test::readText(devsimOut.path());
    EXPECT_TRUE(contains(summary, "20000 bytes, equal to the image") ||
                contains(summary, "bytes, equal to the image"))
        << summary;
    EXPECT_FALSE(contains(summary, "DIFFERENT")) << summary;

    // Addressed by its socket, its serial number or its by-path name, it is the same port.
    for (const std::string& address :
         std::vector<std::string>{"usb:1-1.4.2", "serial:A10K3QZ1", ftdi.byPath()}) {
        Cli none({"--port", address, "--port", "ttyUSB0", "--file", image.path(), "--no-db"});
        EXPECT_EQ(none.wait(), 2) << address;
        EXPECT_TRUE(contains(none.err(), "ttyUSB0")) << none.err();
    }
    Cli missing({"--port", "usb:1-9", "--file", image.path(), "--no-db"});
    EXPECT_EQ(missing.wait(), 2);
    EXPECT_TRUE(contains(missing.err(), "--port usb:1-9: no port at USB location 1-9."))
        << missing.err();
}

// A station's fixture stays where it is plugged; the kernel's names do not.
// The adapter in socket 1-1.4.2 comes back as ttyUSB7 while another adapter
// takes the name ttyUSB2 it had: --port usb:1-1.4.2 --repeat follows the
// socket, and the other adapter never hears a byte.
TEST_F(Udev, RepeatFollowsTheSocketNotTheName) {
    const auto bytes = sim::makeAppImage(5000);
    test::TempFile image(bytes);
    test::TempFile report({}, ".jsonl");
    const auto first = test::ftdi("1-1.4.2", "ttyUSB2");
    ASSERT_TRUE(bed.plug(first));
    auto device =
        std::make_unique<sim::PtySimulator>(scenarioFor(bytes), bed.deviceFd("/dev/ttyUSB2"));
    device->start();

    Cli run({"--port", "usb:1-1.4.2", "--repeat", "2", "--file", image.path(), "--report",
             report.path(), "--no-db"});
    ASSERT_TRUE(device->waitForUploads(1, 60s)) << run.err();
    test::expectImageReceived(*device, bytes);

    // Pulled out: udev says so, its line drops.
    bed.unplug(first);
    device.reset();
    ASSERT_TRUE(run.waitForErr("is gone", 10s)) << run.err();

    // Another adapter in another socket under the old name.
    test::Pty stranger;
    auto other = test::cp210x("1-1.3", "ttyUSB2");
    other.node = false;
    fs::remove(bed.root() + "/dev/ttyUSB2");
    fs::create_symlink(stranger.path, bed.root() + "/dev/ttyUSB2");
    ASSERT_TRUE(bed.plug(other));
    // The first adapter back in its socket, as ttyUSB7.
    const auto back = test::ftdi("1-1.4.2", "ttyUSB7");
    const auto plugged = Clock::now();
    ASSERT_TRUE(bed.plug(back));
    device = std::make_unique<sim::PtySimulator>(scenarioFor(bytes), bed.deviceFd("/dev/ttyUSB7"));
    device->start();
    ASSERT_TRUE(run.waitForErr("port usb:1-1.4.2 is ttyUSB7.", 10s)) << run.err();
    std::cout
        << "[--repeat followed the socket in "
        << std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - plugged).count()
        << " ms]\n";
    ASSERT_EQ(run.wait(60s), 0) << run.err();
    test::expectImageReceived(*device, bytes);
    EXPECT_TRUE(stranger.drain().empty());

    const auto lines = test::linesOf(test::readText(report.path()));
    ASSERT_EQ(lines.size(), 2u);
    const auto one = nlohmann::json::parse(lines[0]), two = nlohmann::json::parse(lines[1]);
    EXPECT_EQ(one["port"], "ttyUSB2");
    EXPECT_EQ(two["port"], "ttyUSB7");
    EXPECT_EQ(one["location"], "1-1.4.2");
    EXPECT_EQ(two["location"], "1-1.4.2");
    EXPECT_EQ(two["result"], "finished");
}

}  // namespace
}  // namespace quillet
