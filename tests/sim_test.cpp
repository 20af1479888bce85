// The simulated device: whole uploads in virtual time against a small host
// that follows the uploader's steps and error codes, every fault at the step
// it is aimed at, and the pseudo-terminal runner with a plain POSIX peer.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "sim/Bootloader.h"
#include "sim/FaultNames.h"
#include "sim/Image.h"
#include "sim/PtySimulator.h"

namespace quillet::sim {
namespace {

using Bytes = std::vector<uint8_t>;

// The uploader's side of the exchange in virtual time. upload() returns the
// uploader's error code, 0 when it finished; 99 when the device asked for
// bytes outside the image (this host refuses them).
class VirtualHost {
  public:
    // Starts the device's clock at virtual time 0, so the first ready marker is due from the
    // device's own power-on delay.
    explicit VirtualHost(Bootloader& device) : device_(device) { device_.start(0); }

    // Each step is numbered by its failure code, and the caller's test rows expect exactly these
    // values. Virtual time in `now_` carries over between calls, so a second upload continues
    // where the first left off.
    int upload(const Bytes& image) {
        timeoutMs_ = 50;
        // Jumps 400 ms ahead before listening, so the first reads start partway into the device's
        // start-up.
        now_ += 400;
        // Up to 160 reads of 50 ms each gives 8000 ms of virtual time for a 'Z' to arrive. A ready
        // marker delayed by 9000 ms therefore fails here with code 1.
        if (!waitFor('Z', 160)) return 1;
        if (!sync()) return 31;
        Bytes p;
        // Code 2 covers a version reply that fails at any stage: no count byte, a short reply or a
        // bad check byte.
        if (settleAndVersion(p) < 0) return 2;
        if (ask(0x82, p) < 0) return 3;
        if (ask(0x84, p) < 0) return 4;
        if (ask(0x86, p) < 0) return 3;

        // A first byte of 0x80 or more marks a boot image with a 16-byte header. Its segments
        // start at offset 16, and it has two segments (s = 1, 2) where an application image has
        // one (s = 2).
        const bool boot = image[0] >= 0x80;
        size_t o = boot ? 16 : 0;
        for (int s = boot ? 1 : 2; s < 3; ++s) {
            const uint8_t marker = image[o];
            if (ask(0x85, p, {marker}) < 0) return 5;
            // The device must echo the selected marker as the first payload byte, otherwise code
            // 6.
            if (p[0] != marker) return 6;
            command(0x83);
            for (;;) {
                // Each request is 5 bytes: a 24-bit little-endian offset, then a 16-bit
                // little-endian length. For example, bytes 10 00 00 20 00 ask for 32 bytes at
                // offset 16. A zero length ends the segment.
                const Bytes r = read(5);
                if (r.size() < 5) return 7;
                const size_t offset = r[0] | r[1] << 8 | r[2] << 16;
                const size_t length = r[3] | r[4] << 8;
                if (length == 0) break;
                // Offsets count from just after the marker byte at `o`. A request that reaches
                // past the image end is refused with 99 instead of being read out of range.
                if (o + 1 + offset + length > image.size()) return 99;
                write(
                    Bytes(image.begin() + o + 1 + offset, image.begin() + o + 1 + offset + length));
            }
            if (reply(p) <= 0) return 8;
            // A nonzero status byte is added to 0x900. Status 3 gives 0x903, which is 2307, the
            // code the bad-status row expects.
            if (p[0] != 0) return 0x900 + p[0];
            if (boot) {
                // The segment length sits in header bytes 4..6 for s = 1 and 8..10 for s = 2, and
                // it includes the marker. With a 700-byte first segment, `o` moves from 16 to 716,
                // where the second marker sits.
                o += image[4 * s] | image[4 * s + 1] << 8 | image[4 * s + 2] << 16;
                now_ += 500;
            }
        }
        if (!boot) {
            if (ask(0x86, p) < 0) return 10;
        } else {
            // Each waitFor attempt lasts one timeout; the version step left the timeout at 5000
            // ms, so it is put back to 50 ms here.
            timeoutMs_ = 50;
            command(0xED);
            if (!waitFor('$', 160)) return 21;
            if (settleAndVersion(p) < 0) return 22;
            // Sends header bytes 12..15 as the argument. The first test compares these four bytes
            // with the boot parameter the device recorded.
            command(0xEC, Bytes(image.begin() + 12, image.begin() + 16));
            // Only 6 attempts, 300 ms, are allowed for the new bootloader's 'Z', against 160
            // attempts before the first sync.
            if (!waitFor('Z', 6)) return 16;
            if (!sync()) return 18;
            if (ask(0x81, p) < 0) return 19;
        }
        // The final 0xED is sent without waiting for an answer. Success is reported once it is
        // written.
        command(0xED);
        return 0;
    }

  private:
    // Virtual time only moves forward, either to the next byte the device has due or to the
    // deadline. The host never sleeps in real time.
    std::optional<uint8_t> readByte() {
        const double deadline = now_ + timeoutMs_;
        while (rx_.empty()) {
            const auto due = device_.nextDueMs();
            // With nothing due before the deadline, the clock is set to the deadline, so every
            // empty read costs one full timeout.
            if (!due || *due > deadline) {
                now_ = deadline;
                return std::nullopt;
            }
            now_ = std::max(now_, *due);
            for (const OutByte& b : device_.takeDue(now_)) rx_.push_back(b.value);
        }
        const uint8_t b = rx_.front();
        rx_.pop_front();
        return b;
    }
    Bytes read(size_t n) {
        Bytes got;
        while (got.size() < n) {
            const auto b = readByte();
            if (!b) break;
            got.push_back(*b);
        }
        return got;
    }
    void write(const Bytes& bytes) { device_.hostWrote(bytes.data(), bytes.size(), now_); }
    void command(uint8_t code, const Bytes& args = {}) {
        // The frame is [argument count + 1, code, arguments..., check], where check is the code
        // XORed with every argument. 0x81 with no arguments becomes 01 81 81, the bytes the
        // pseudo-terminal test writes by hand.
        Bytes frame = {static_cast<uint8_t>(args.size() + 1), code};
        uint8_t check = code;
        for (uint8_t a : args) check ^= a;
        frame.insert(frame.end(), args.begin(), args.end());
        frame.push_back(check);
        write(frame);
    }
    // Payload and check byte into `p`; the payload length or -1, -2, -3.
    int reply(Bytes& p) {
        const auto count = readByte();
        if (!count) return -1;
        // Reads the payload plus its check byte. XORing all of them must give 0, so a correct
        // reply leaves `check` at zero.
        p = read(*count + 1);
        if (p.size() < *count + 1u) return -2;
        uint8_t check = 0;
        for (uint8_t b : p) check ^= b;
        // A zero-length reply returns 0, not a negative value. Callers that need a payload, as the
        // status step does with `<= 0`, must reject it themselves.
        return check ? -3 : *count;
    }
    int ask(uint8_t code, Bytes& p, const Bytes& args = {}) {
        command(code, args);
        return reply(p);
    }
    // A timed-out read counts as an attempt, so `attempts` bounds the wait in timeouts as well as
    // in bytes.
    bool waitFor(uint8_t marker, int attempts) {
        for (int i = 0; i < attempts; ++i) {
            if (readByte() == marker) return true;
        }
        return false;
    }
    bool sync() {
        write({0xFF});
        return readByte() == '$';
    }
    // Skips 200 ms, then reads until one read times out. It clears what was read and discards
    // anything already due, so stray ready markers or chatter cannot be taken as the version
    // reply. The 5000 ms timeout stays in force for the later steps until upload() resets it.
    int settleAndVersion(Bytes& p) {
        now_ += 200;
        while (readByte()) {
        }
        rx_.clear();
        device_.takeDue(now_);
        timeoutMs_ = 5000;
        return ask(0x81, p);
    }

    Bootloader& device_;
    std::deque<uint8_t> rx_;
    double now_ = 0;
    double timeoutMs_ = 50;
};

// The caller must keep from + length within the image.
Bytes slice(const Bytes& image, size_t from, size_t length) {
    return Bytes(image.begin() + from, image.begin() + from + length);
}

TEST(SimulatedDevice, ReassemblesEveryImageInEveryRequestOrder) {
    const Bytes app = makeAppImage(3000);
    const Bytes boot = makeBootImage(700, 301);
    struct Row {
        const char* name;
        const Bytes& image;
        RequestOrder order;
        uint32_t baud;
    };
    const Row rows[] = {
        {"app sequential", app, RequestOrder::Sequential, 0},
        {"app shuffled", app, RequestOrder::Shuffled, 0},
        {"app overlapping, paced", app, RequestOrder::Overlapping, 115200},
        {"app repeated", app, RequestOrder::Repeated, 0},
        {"boot sequential", boot, RequestOrder::Sequential, 0},
        {"boot shuffled, paced", boot, RequestOrder::Shuffled, 921600},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Scenario scenario;
        scenario.image = row.image;
        scenario.order = row.order;
        scenario.baud = row.baud;
        scenario.powerOnAgain = true;
        Bootloader device(scenario);
        VirtualHost host(device);
        // With `powerOnAgain` set, the same device object serves the second upload. The checks
        // below look only at that second upload.
        ASSERT_EQ(host.upload(row.image), 0);
        ASSERT_EQ(host.upload(row.image), 0);  // the board powers on again

        const HostSeen& record = device.record();
        ASSERT_EQ(record.uploadsCompleted(), 2);
        const bool isBoot = row.image[0] >= 0x80;
        // Marker and data of each segment: after the 16-byte header, 700 and
        // 301 bytes with their markers; the application image is all one segment.
        using Segments = std::vector<std::pair<uint8_t, Bytes>>;
        // Each segment's data excludes its marker byte, so the 700- and 301-byte segments carry
        // 699 and 300 data bytes. The 3000-byte application image carries 2999.
        const Segments expected =
            isBoot ? Segments{{row.image[16], slice(row.image, 17, 699)},
                              {row.image[16 + 700], slice(row.image, 16 + 700 + 1, 300)}}
                   : Segments{{row.image[0], slice(row.image, 1, 2999)}};
        const UploadSeen& upload = record.uploads[1];
        ASSERT_EQ(upload.segments.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(upload.segments[i].marker, expected[i].first);
            EXPECT_EQ(upload.segments[i].data, expected[i].second);
            EXPECT_TRUE(upload.segments[i].complete);
            EXPECT_EQ(upload.segments[i].conflicts, 0u);
        }
        if (isBoot) {
            ASSERT_TRUE(upload.bootParameter);
            EXPECT_EQ(Bytes(upload.bootParameter->begin(), upload.bootParameter->end()),
                      slice(row.image, 12, 4));
        }
        // Zero-length requests only end a segment and get no data, so they have no answer or
        // completion times to check.
        for (const RequestSeen& r : upload.requests) {
            if (r.length == 0) continue;
            ASSERT_TRUE(r.answerMs && r.completeMs);
            EXPECT_LE(r.sentMs, *r.answerMs);
        }
    }
}

TEST(SimulatedDevice, EachFaultStopsTheUploadAtItsStep) {
    const Bytes app = makeAppImage(1000);
    const Bytes boot = makeBootImage(300, 200);
    struct Row {
        const char* fault;
        const Bytes& image;
        int code;
    };
    const Row rows[] = {
        {"no-ready", app, 1},
        {"late-ready", app, 1},
        {"wrong-sync", app, 31},
        {"no-sync", app, 31},
        {"chatter", app, 0},
        {"no-reply:version", app, 2},
        {"short-reply:serial", app, 3},
        {"bad-check:info", app, 4},
        {"no-reply:app-name", app, 3},
        {"bad-check:select", app, 5},
        {"other-marker", app, 6},
        {"short-request", app, 7},
        {"outside-request", app, 99},
        {"short-reply:status", app, 8},
        {"empty-status", app, 8},
        {"bad-status", app, 2307},
        {"no-reply:new-app-name", app, 10},
        {"no-restart-ack", boot, 21},
        {"no-reply:updater-version", boot, 22},
        {"no-ready-after-param", boot, 16},
        {"wrong-second-sync", boot, 18},
        {"bad-check:new-version", boot, 19},
        {"pulled:sync-wait", app, 31},
        {"pulled:after-ack", app, 2},
        {"pulled:mid-reply", app, 2},
        {"pulled:mid-request", app, 7},
        {"pulled:mid-block", app, 7},
        {"pulled:before-status", app, 8},
        {"pulled:restart-wait", boot, 21},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fault);
        Scenario scenario;
        scenario.image = row.image;
        scenario.fault = parseFault(row.fault).value();
        scenario.fault.ms = 9000;  // late-ready: beyond 160 attempts; chatter: a long drain
        Bootloader device(scenario);
        VirtualHost host(device);
        // Each fault is expected to end the upload with the code of the step it targets. The
        // chatter fault alone still lets the upload finish.
        EXPECT_EQ(host.upload(row.image), row.code);
        // Only the faults named "pulled:..." may leave the device hung up. Every other fault must
        // keep the line open.
        EXPECT_EQ(device.hungUp(), std::string(row.fault).starts_with("pulled"));
    }
}

TEST(SimulatedDevice, FloodsWithoutEnd) {
    Scenario scenario;
    scenario.fault = parseFault("flood:sync-wait").value();
    Bootloader device(scenario);
    device.start(0);
    // Up to 500 ms, only the single ready marker is due. After that the flood starts.
    EXPECT_EQ(device.takeDue(500).size(), 1u);  // the 'Z'
    EXPECT_GE(device.takeDue(1500, 1 << 20).size(), 100000u);
    // Bytes are still due at or just after 1500 ms, so the flood had not run dry at that point.
    EXPECT_LE(*device.nextDueMs(), 1500.01);
}

// Reads one byte within `ms`, or none.
std::optional<uint8_t> readWithin(int fd, int ms) {
    pollfd p{fd, POLLIN, 0};
    uint8_t b;
    if (::poll(&p, 1, ms) == 1 && ::read(fd, &b, 1) == 1) return b;
    return std::nullopt;
}

// A host that read a 'Z' and is slow to answer it (a busy machine) must read
// '$' next, not a repeat 'Z' sent meanwhile; a host that never answers gets
// another 'Z' after the hold.
// The pseudo-terminal opened as a plain serial program would: raw bytes, no
// controlling terminal; -1 when that fails.
int openRaw(const std::string& path) {
    // O_NOCTTY keeps the pseudo-terminal from becoming the test process's controlling terminal.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY);
    if (fd < 0) return -1;
    termios tio{};
    if (::tcgetattr(fd, &tio) == 0) {
        ::cfmakeraw(&tio);
        if (::tcsetattr(fd, TCSANOW, &tio) == 0) return fd;
    }
    ::close(fd);
    return -1;
}

TEST(PtySimulator, HoldsTheRepeatOfAReadyMarkerTheHostRead) {
    Scenario scenario;
    scenario.powerOnDelayMs = 50;
    scenario.readyIntervalMs = 100;
    scenario.readyHoldMs = 1000;
    PtySimulator sim(scenario);
    sim.start();
    const int fd = openRaw(sim.slavePath());
    ASSERT_GE(fd, 0);

    using std::chrono::steady_clock;
    ASSERT_EQ(readWithin(fd, 3000), 'Z');
    const auto read = steady_clock::now();
    // No answer: five repeat intervals pass in silence, then after the hold
    // the device tries again.
    EXPECT_EQ(readWithin(fd, 500), std::nullopt);
    ASSERT_EQ(readWithin(fd, 5000), 'Z');
    EXPECT_GE(steady_clock::now() - read, std::chrono::milliseconds(1000));
    // A late answer to that one is answered with '$' and nothing before it.
    EXPECT_EQ(readWithin(fd, 500), std::nullopt);
    // The 0xFF answers the second 'Z'. The device must reply with '$' alone, with no queued 'Z'
    // ahead of it.
    ASSERT_EQ(::write(fd, "\xFF", 1), 1);
    EXPECT_EQ(readWithin(fd, 3000), '$');
    ::close(fd);
}

TEST(PtySimulator, AnswersAPlainSerialPeerAcrossReopens) {
    const auto folder =
        std::filesystem::temp_directory_path() / ("quillet-sim-test-" + std::to_string(::getpid()));
    ::setenv("QUILLET_PORT_DIR", folder.c_str(), 1);
    Scenario scenario;
    scenario.powerOnDelayMs = 50;
    scenario.version = "QBL 9.9";
    PtySimulator sim(scenario);
    sim.publish("devsim");
    EXPECT_EQ(std::filesystem::read_symlink(folder / "devsim"), sim.slavePath());
    sim.start();

    // The second opening skips ready and sync and sends a version command straight away. The
    // device must still answer it, so its session survives the host closing and reopening the
    // port.
    for (int open = 0; open < 2; ++open) {
        const int fd = openRaw(sim.slavePath());
        ASSERT_GE(fd, 0);
        if (open == 0) {
            EXPECT_EQ(readWithin(fd, 3000), 'Z');
            ASSERT_EQ(::write(fd, "\xFF", 1), 1);
            EXPECT_EQ(readWithin(fd, 3000), '$');
        }
        ASSERT_EQ(::write(fd, "\x01\x81\x81", 3), 3);
        Bytes reply;
        while (reply.size() < 9) {
            const auto b = readWithin(fd, 1000);
            if (!b) break;
            reply.push_back(*b);
        }
        // The count 7 covers "QBL 9.9"; the last byte is the check that makes the XOR of the
        // payload and itself zero.
        EXPECT_EQ(reply, Bytes({7, 'Q', 'B', 'L', ' ', '9', '.', '9', 0x51}));
        ::close(fd);
    }
    // Both version commands, one from each opening, are recorded in the same first upload.
    EXPECT_TRUE(sim.waitFor([](const HostSeen& r) { return r.uploads[0].commands.size() == 2; },
                            std::chrono::seconds(2)));
    sim.stop();
    struct stat st {};
    // Once stop() returns, the published symlink must be gone, so lstat fails.
    EXPECT_NE(::lstat((folder / "devsim").c_str(), &st), 0);
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace quillet::sim
