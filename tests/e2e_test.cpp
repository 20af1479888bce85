// The real engine and the real POSIX channel against the simulator on a
// pseudo-terminal, in real time: every byte the device received is compared
// with the image.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "protocol/Upload.h"
#include "serial/SystemChannel.h"
#include "sim/FaultNames.h"
#include "sim/Image.h"
#include "sim/PtySimulator.h"
#include "station/PortLine.h"
#include "support/Pty.h"
#include "support/RecordingHost.h"
#include "support/TempFile.h"

extern char** environ;

namespace quillet::protocol {
namespace {

using Bytes = std::vector<uint8_t>;

struct Case {
    const char* name;
    Bytes image;
    uint32_t speed;
    const char* fault;
    uint16_t error;
};

TEST(EndToEnd, UploadsOverAPseudoTerminal) {
    const Case cases[] = {
        {"application at 921600", sim::makeAppImage(131072), 921600, "none", kNoError},
        {"boot image at 4000000", sim::makeBootImage(0x100, 20000), 4000000, "none", kNoError},
        {"small application at 115200", sim::makeAppImage(2000), 115200, "none", kNoError},
        {"other marker echoed", sim::makeAppImage(2000), 256000, "other-marker", kWrongEcho},
        {"status 3", sim::makeAppImage(2000), 921600, "bad-status", kSegmentStatus + 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim::Scenario s;
        s.image = c.image;
        s.fault = *sim::parseFault(c.fault);
        s.powerOnDelayMs = 600;
        sim::PtySimulator device(s);
        device.start();
        test::TempFile file(c.image);
        test::RecordingHost host;
        host.file = file.path();
        serial::SystemChannel port;
        Upload upload(port, host);
        const UploadResult r = upload.run(station::lineFor(device.slavePath(), c.speed));
        EXPECT_EQ(r.error, c.error);
        if (c.error != kNoError) {
            EXPECT_EQ(host.lines.back(), "Error:" + std::to_string(c.error));
            continue;
        }
        ASSERT_TRUE(r.finished);
        EXPECT_EQ(host.lines.back(), "Finished.");
        EXPECT_EQ(host.lines[3], "Device Serial Number:305419896");
        ASSERT_TRUE(device.waitForUploads(1, std::chrono::seconds(5)));
        const sim::HostSeen record = device.record();
        const sim::ImageLayout layout = sim::splitImage(c.image);
        const auto& seen = record.uploads.front();
        ASSERT_EQ(seen.segments.size(), layout.segments.size());
        for (size_t i = 0; i < layout.segments.size(); ++i) {
            EXPECT_EQ(seen.segments[i].marker, layout.segments[i].marker);
            EXPECT_TRUE(seen.segments[i].data == layout.segments[i].data) << "segment " << i;
        }
        EXPECT_EQ(record.strayBytes, 0u);
    }
}

// Only what the host uses of a boot header is checked: the first length
// (it places the second marker). A loose second length still uploads; a
// first length past the file is refused before anything of the image is sent.
TEST(EndToEnd, BootImageHeaderRules) {
    const Bytes good = sim::makeBootImage(0x100, 3000);
    struct Row {
        const char* name;
        size_t at;  // the header length changed
        uint32_t value;
        uint16_t error;
    };
    const Row rows[] = {
        {"second length 0", 8, 0, kNoError},
        {"second length huge", 8, 0xFFFFFFFF, kNoError},
        {"first length past the file", 4, static_cast<uint32_t>(good.size()), kBootSegmentsOutside},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Bytes image = good;
        for (int i = 0; i < 4; ++i) image[row.at + i] = static_cast<uint8_t>(row.value >> (8 * i));
        sim::Scenario s;
        s.image = good;  // the device asks for the segments it really has
        s.powerOnDelayMs = 600;
        sim::PtySimulator device(s);
        device.start();
        test::TempFile file(image);
        test::RecordingHost host;
        host.file = file.path();
        serial::SystemChannel port;
        Upload upload(port, host);
        const UploadResult r = upload.run(station::lineFor(device.slavePath(), 921600));
        EXPECT_EQ(r.error, row.error) << host.lines.back();
        if (row.error != kNoError) {
            ASSERT_GE(host.lines.size(), 2u);
            EXPECT_EQ(
                host.lines[host.lines.size() - 2].rfind("Boot image's first segment length", 0),
                0u);
            const sim::HostSeen record = device.record();
            ASSERT_FALSE(record.uploads.empty());
            EXPECT_EQ(record.uploads.front().commands.size(), 4u);  // identification only
            EXPECT_TRUE(record.uploads.front().segments.empty());
            continue;
        }
        ASSERT_TRUE(r.finished);
        ASSERT_TRUE(device.waitForUploads(1, std::chrono::seconds(5)));
        const sim::ImageLayout layout = sim::splitImage(good);
        const sim::HostSeen record = device.record();
        const auto& seen = record.uploads.front();
        ASSERT_EQ(seen.segments.size(), 2u);
        for (size_t i = 0; i < 2; ++i) {
            EXPECT_EQ(seen.segments[i].marker, layout.segments[i].marker);
            EXPECT_TRUE(seen.segments[i].data == layout.segments[i].data) << "segment " << i;
        }
    }
}

TEST(EndToEnd, MissingPortEndsWithCode100) {
    test::RecordingHost host;
    serial::SystemChannel port;
    Upload upload(port, host);
    const UploadResult r = upload.run(station::lineFor("/dev/quillet-no-such-port", 921600));
    EXPECT_EQ(r.error, kPortOpenFailed);
    EXPECT_EQ(r.openFailure, serial::OpenFailure::NoSuchPort);
    EXPECT_EQ(host.lines, std::vector<std::string>{"Error:100"});
}

// The port folder of these tests, made afresh.
class PortFolder {
  public:
    PortFolder() { ::setenv("QUILLET_PORT_DIR", path.c_str(), 1); }
    ~PortFolder() { ::unsetenv("QUILLET_PORT_DIR"); }
    test::TempDir temp;
    std::string path = temp.path();
};

// A program of this user with the port open, started before the upload (as
// a terminal program left running would be); ends with the object.
class PlainHolder {
  public:
    explicit PlainHolder(const std::string& device) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, device.c_str(), O_RDWR | O_NOCTTY, 0);
        char sleep[] = "sleep";
        char seconds[] = "60";
        char* argv[] = {sleep, seconds, nullptr};
        if (posix_spawnp(&pid, "sleep", &actions, nullptr, argv, environ) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~PlainHolder() { stop(); }
    // True once the program has the device open.
    bool holds(const std::string& device) const {
        const std::string fd0 = "/proc/" + std::to_string(pid) + "/fd/0";
        for (int i = 0; i < 500; ++i) {
            std::error_code ec;
            if (std::filesystem::read_symlink(fd0, ec) == device) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    void stop() {
        if (pid <= 0) return;
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        pid = -1;
    }
    pid_t pid = -1;
};

// Exclusive access is told honestly: a port another program already has
// open (no lock, no exclusive mode) is refused, naming that program, and the
// device hears nothing; once the program has gone the port works.
TEST(EndToEnd, PortAnotherProgramHoldsOpenIsRefusedNamingIt) {
    PortFolder folder;
    const Bytes image = sim::makeAppImage(3000);
    sim::Scenario s;
    s.image = image;
    s.powerOnDelayMs = 300;
    sim::PtySimulator device(s);
    device.publish("ttySIM7");
    device.start();

    PlainHolder holder(device.slavePath());
    ASSERT_GT(holder.pid, 0);
    ASSERT_TRUE(holder.holds(device.slavePath()));
    test::RecordingHost host;
    serial::SystemChannel port;
    Upload upload(port, host);
    UploadResult r = upload.run(station::lineFor("ttySIM7", 921600));
    EXPECT_EQ(r.error, kPortOpenFailed);
    EXPECT_EQ(r.openFailure, serial::OpenFailure::InUse);
    EXPECT_EQ(r.openFailureText,
              "ttySIM7 is in use by sleep (PID " + std::to_string(holder.pid) + ")");
    EXPECT_EQ(host.lines, std::vector<std::string>{"Error:100"});
    EXPECT_TRUE(device.record().received.empty());

    holder.stop();
    test::TempFile file(image);
    test::RecordingHost again;
    again.file = file.path();
    Upload next(port, again);
    r = next.run(station::lineFor("ttySIM7", 921600));
    EXPECT_EQ(r.error, kNoError) << again.lines.back();
    EXPECT_TRUE(r.finished);
}

// A device that keeps trickling a byte every 40 ms after '$' never lets the
// line fall silent: the drain before the version query gives up after about
// 2 s, says so, and no query is sent.
struct TrickleRun {
    UploadResult result;
    std::vector<std::string> lines;
    double seconds = 0;
    double longestGapMs = 0;  // between trickled bytes, as the device wrote them
    bool queried = false;
};

TrickleRun trickleOnce() {
    test::Pty pty;
    TrickleRun run;
    std::atomic<bool> stop{false};
    std::atomic<bool> queried{false};
    std::thread device([&] {
        using Clock = std::chrono::steady_clock;
        bool synced = false;
        auto next = Clock::now();
        Clock::time_point last{};
        while (!stop && !queried) {
            pollfd p{pty.master, POLLIN, 0};
            if (::poll(&p, 1, 5) == 1) {
                uint8_t buf[256];
                const ssize_t n = ::read(pty.master, buf, sizeof buf);
                for (ssize_t i = 0; i < n; ++i) {
                    if (!synced && buf[i] == SyncByte) {
                        synced = true;
                        pty.write({AckMarker});
                        next = Clock::now() + std::chrono::milliseconds(40);
                    } else if (synced) {
                        queried = true;  // any frame after the sync
                    }
                }
            }
            const auto now = Clock::now();
            if (now < next) continue;
            next += std::chrono::milliseconds(synced ? 40 : 100);
            if (!synced) {
                ::tcflush(pty.slave, TCIFLUSH);  // only the latest 'Z' is on the line
                pty.write({ReadyMarker});
                continue;
            }
            if (last != Clock::time_point{})
                run.longestGapMs =
                    std::max(run.longestGapMs,
                             std::chrono::duration<double, std::milli>(now - last).count());
            last = now;
            pty.write({0x55});
        }
    });
    test::RecordingHost host;
    serial::SystemChannel port;
    Upload upload(port, host);
    const auto started = std::chrono::steady_clock::now();
    run.result = upload.run(station::lineFor(pty.path, 921600));
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    stop = true;
    device.join();
    run.lines = host.lines;
    run.queried = queried;
    return run;
}

TEST(EndToEnd, TricklingDeviceEndsTheUploadWithinTheDrainBound) {
    // A device thread woken late on a busy machine leaves a gap longer than
    // the 50 ms read timeout, and the line then did fall silent: such a run
    // does not show the case, and is run again.
    TrickleRun run;
    for (int attempt = 0; attempt < 5; ++attempt) {
        run = trickleOnce();
        if (run.longestGapMs < kCatchTimeoutMs - 5 || run.result.keptSendingMs) break;
        std::cout << "[trickle] gap of " << run.longestGapMs << " ms on the line; again\n";
    }
    EXPECT_EQ(run.result.error, kNoVersion);
    ASSERT_TRUE(run.result.keptSendingMs);
    EXPECT_GE(*run.result.keptSendingMs, kDrainLimitMs);
    EXPECT_LT(*run.result.keptSendingMs, kDrainLimitMs + 1000);
    ASSERT_GE(run.lines.size(), 2u);
    EXPECT_EQ(run.lines[run.lines.size() - 2].rfind("The device kept sending for 2.", 0), 0u)
        << run.lines[run.lines.size() - 2];
    EXPECT_EQ(run.lines.back(), "Error:2");
    EXPECT_FALSE(run.queried);
    // Line settling, catching the device, the settle and the drain bound, with room to spare.
    EXPECT_LT(run.seconds, (kLineSettleMs + kSettleMs + kDrainLimitMs) / 1000.0 + 3.0);
    std::cout << "[trickle] upload ended after " << run.seconds
              << " s, the device kept sending for " << *run.result.keptSendingMs << " ms\n";
}

}  // namespace
}  // namespace quillet::protocol
