// A device that goes away or goes mad, in real time: the real engine and the
// real POSIX channel against the simulator on a pseudo-terminal. A pulled
// cable at every phase must end the upload with its code within the bound its
// timeouts set (and at once, as the line reports the hang-up), close the port
// and leave the channel fit for the next upload. A flooding device must not
// make the host buffer without bound.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <set>

#include "protocol/ImageFile.h"
#include "protocol/Upload.h"
#include "serial/SystemChannel.h"
#include "sim/FaultNames.h"
#include "sim/Image.h"
#include "sim/PtySimulator.h"
#include "station/PortLine.h"
#include "support/RecordingHost.h"
#include "support/TempFile.h"

namespace quillet::protocol {
namespace {

using namespace std::chrono;
using Bytes = std::vector<uint8_t>;

// The first 'Z' comes while the host already listens, half a marker interval
// away from the next: a 'Z' sent just as the host syncs would be read as the
// answer to the sync byte.
constexpr double kPowerOnMs = 450;
constexpr uint16_t kBlock = 256;
constexpr uint32_t kSpeed = 921600;
// Time for the healthy steps on the way (replies, a small transfer), CI noise included.
constexpr double kSlackMs = 1500;
// A dead line is seen at once: the failing step must not take this much longer
// than its own sleeps.
constexpr double kPromptMs = 800;

// Worst cases that the timeouts allow for the steps of an upload.
constexpr double kCatchMs = kMarkerAttempts * double(kCatchTimeoutMs);  // 160 reads of 50 ms
constexpr double kReplyMs = 2.0 * kFrameTimeoutMs;                      // count, then body
constexpr double kRequestMs = kFrameTimeoutMs;
constexpr double kBlockWriteMs =
    kBlock * double(serial::kWritePerByteMs) + serial::kWriteConstantMs;
// Sleeps and waits on the way to each phase.
constexpr double kToReady = kPowerOnMs > kLineSettleMs ? kPowerOnMs : kLineSettleMs;
constexpr double kToTransfer = kToReady + kSettleMs;
constexpr double kToRestart = kToTransfer + 2 * kSegmentPauseMs;

Bytes appImage() {
    return sim::makeAppImage(2000, 11);
}
Bytes bootImage() {
    return sim::makeBootImage(300, 200, 11);
}

double msSince(steady_clock::time_point t) {
    return duration<double, std::milli>(steady_clock::now() - t).count();
}

double threadCpuMs() {
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 +
           (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

long peakRssKb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

struct Outcome {
    UploadResult result;
    std::vector<std::string> lines;
    double ms = 0;
    double cpuMs = 0;
};

// One upload through `port` against a fresh simulator running `fault`.
Outcome uploadOnce(serial::SystemChannel& port, const Bytes& image, const std::string& fault) {
    sim::Scenario s;
    s.image = image;
    s.fault = sim::parseFault(fault).value();
    s.powerOnDelayMs = kPowerOnMs;
    s.blockSize = kBlock;
    sim::PtySimulator device(s);
    device.start();
    test::TempFile file(image);
    test::RecordingHost host;
    host.file = file.path();
    Upload upload(port, host);
    Outcome out;
    const double cpu = threadCpuMs();
    const auto start = steady_clock::now();
    out.result = upload.run(station::lineFor(device.slavePath(), kSpeed));
    out.ms = msSince(start);
    out.cpuMs = threadCpuMs() - cpu;
    out.lines = host.lines;
    return out;
}

struct PulledCase {
    const char* phase;
    bool boot;
    // The code of the phase; the line may also take the device's last bytes
    // with it as it drops, which ends the step before with its own code.
    std::set<uint16_t> codes;
    double reachMs;      // sleeps and waits before the fault strikes
    double stepSleepMs;  // sleeps of the failing step
    double stepWaitMs;   // what its timeouts allow it to wait
};

const PulledCase kPulled[] = {
    {"sync-wait",
     false,
     {kNoSyncAck, kNoReadyMarker},
     kLineSettleMs,
     0,
     kCatchMs + kCatchTimeoutMs},
    {"after-ack", false, {kNoVersion, kNoSyncAck}, kToReady, kSettleMs, kCatchTimeoutMs + kReplyMs},
    {"mid-reply", false, {kNoVersion}, kToReady, kSettleMs, kCatchTimeoutMs + kReplyMs},
    {"mid-request", false, {kShortRequest}, kToTransfer, 0, kRequestMs},
    {"mid-block", false, {kShortRequest}, kToTransfer, 0, kBlockWriteMs + kRequestMs},
    {"before-status", false, {kNoStatus, kShortRequest}, kToTransfer, 0, kReplyMs},
    {"restart-wait", true, {kNoUpdaterAck}, kToRestart, 0, kCatchMs},
};

void PrintTo(const PulledCase& c, std::ostream* os) {
    *os << "pulled:" << c.phase;
}

class PulledCable : public testing::TestWithParam<PulledCase> {};

TEST_P(PulledCable, EndsPromptlyWithItsCodeAndTheNextUploadWorks) {
    const PulledCase& c = GetParam();
    const Bytes image = c.boot ? bootImage() : appImage();
    serial::SystemChannel port;

    const Outcome pulled = uploadOnce(port, image, std::string("pulled:") + c.phase);
    EXPECT_TRUE(c.codes.contains(pulled.result.error)) << pulled.result.error;
    EXPECT_FALSE(pulled.result.finished);
    ASSERT_FALSE(pulled.lines.empty());
    EXPECT_EQ(pulled.lines.back(), "Error:" + std::to_string(pulled.result.error));
    EXPECT_EQ(port.handle(), serial::kInvalidPort) << "port left open";

    const double bound = c.reachMs + c.stepSleepMs + c.stepWaitMs + kSlackMs;
    std::cout << "[pulled " << c.phase << "] " << pulled.ms << " ms of bound " << bound
              << " ms, cpu " << pulled.cpuMs << " ms\n";
    RecordProperty("ms", std::to_string(pulled.ms));
    RecordProperty("bound_ms", std::to_string(bound));
    EXPECT_LE(pulled.ms, bound);
    // The hang-up is seen at once: no timeout of the failing step is waited out.
    EXPECT_LE(pulled.ms, c.reachMs + c.stepSleepMs + kPromptMs);
    // ... and not by spinning on the dead line.
    EXPECT_LE(pulled.cpuMs, 500);

    const Outcome next = uploadOnce(port, image, "none");
    EXPECT_EQ(next.result.error, kNoError);
    EXPECT_TRUE(next.result.finished);
    EXPECT_EQ(port.handle(), serial::kInvalidPort);
}

INSTANTIATE_TEST_SUITE_P(EveryPhase, PulledCable, testing::ValuesIn(kPulled),
                         [](const testing::TestParamInfo<PulledCase>& info) {
                             std::string name = info.param.phase;
                             std::erase(name, '-');
                             return name;
                         });

struct FloodCase {
    const char* phase;
    bool boot;
    std::set<uint16_t> codes;  // the codes garbage can lead to; empty: any error
};

const FloodCase kFlood[] = {
    {"sync-wait", false, {kNoReadyMarker, kNoSyncAck, kNoVersion}},
    {"after-ack", false, {kNoVersion}},
    {"mid-reply", false, {}},
    {"mid-request", false, {}},
    {"mid-block", false, {}},
    {"before-status", false, {}},
    {"restart-wait", true, {kNoUpdaterAck, kNoUpdaterVersion}},
};

// Peak memory may grow by this much at most while a device floods.
constexpr long kRssGrowthKb = 32 * 1024;

void expectFloodEnds(const FloodCase& c, const Outcome& out) {
    EXPECT_NE(out.result.error, kNoError);
    EXPECT_FALSE(out.result.finished);
    if (!c.codes.empty()) {
        EXPECT_TRUE(c.codes.contains(out.result.error)) << out.result.error;
    }
    ASSERT_FALSE(out.lines.empty());
    EXPECT_EQ(out.lines.back(), "Error:" + std::to_string(out.result.error));
    // However fast the garbage comes, each wait of the upload stays bounded:
    // the marker waits count reads, the drains count bytes.
    EXPECT_LE(out.ms, kToRestart + 2 * kCatchMs + 4 * kReplyMs + kSlackMs);
}

void PrintTo(const FloodCase& c, std::ostream* os) {
    *os << "flood:" << c.phase;
}

class FloodingDevice : public testing::TestWithParam<FloodCase> {};

TEST_P(FloodingDevice, UploadEndsWithItsCodeAndMemoryStaysFlat) {
    const FloodCase& c = GetParam();
    const Bytes image = c.boot ? bootImage() : appImage();
    serial::SystemChannel port;
    const long rssBefore = peakRssKb();
    const Outcome out = uploadOnce(port, image, std::string("flood:") + c.phase);
    const long grown = peakRssKb() - rssBefore;
    std::cout << "[flood " << c.phase << "] error " << out.result.error << " after " << out.ms
              << " ms, peak RSS +" << grown << " kB\n";
    expectFloodEnds(c, out);
    EXPECT_LE(grown, kRssGrowthKb);
    EXPECT_EQ(port.handle(), serial::kInvalidPort);
}

INSTANTIATE_TEST_SUITE_P(FromEveryPhase, FloodingDevice, testing::ValuesIn(kFlood),
                         [](const testing::TestParamInfo<FloodCase>& info) {
                             std::string name = info.param.phase;
                             std::erase(name, '-');
                             return name;
                         });

// A longer soak, run only when QUILLET_FLOOD_SOAK_S gives its length in seconds:
// flood uploads from every phase in turn; peak memory after the first round
// must not grow any further.
TEST(FloodingDevice, Soak) {
    const char* env = std::getenv("QUILLET_FLOOD_SOAK_S");
    if (!env) GTEST_SKIP() << "set QUILLET_FLOOD_SOAK_S to soak";
    const auto end = steady_clock::now() + seconds(std::atoi(env));
    serial::SystemChannel port;
    long settled = 0;
    int uploads = 0;
    for (int round = 0; steady_clock::now() < end || round == 0; ++round) {
        for (const FloodCase& c : kFlood) {
            expectFloodEnds(c, uploadOnce(port, c.boot ? bootImage() : appImage(),
                                          std::string("flood:") + c.phase));
            ++uploads;
        }
        if (round == 0) settled = peakRssKb();
    }
    std::cout << "[flood soak] " << uploads << " uploads, peak RSS " << peakRssKb()
              << " kB, after the first round " << settled << " kB\n";
    EXPECT_LE(peakRssKb() - settled, 4 * 1024);
}

}  // namespace
}  // namespace quillet::protocol
