// Catching the bootloader, in virtual time: the 160-attempt window, the sync,
// and the settling before the first query.
#include <gtest/gtest.h>

#include <atomic>

#include "protocol/Upload.h"
#include "support/FakeChannel.h"
#include "support/RecordingHost.h"
#include "station/PortLine.h"

namespace quillet::protocol {
namespace {

// Read k (1-based) of the catch loop covers virtual time (400 + 50(k-1), 400 + 50k].
double duringAttempt(int k) {
    return kLineSettleMs + kCatchTimeoutMs * (k - 1) + 25.0;
}

struct CatchCase {
    const char* name;
    int zAttempt;        // attempt during which 'Z' arrives (0: never)
    uint8_t syncAnswer;  // 0: no answer
    uint16_t error;
    int readsWhenFailing;  // reads of the catch loop when it fails, 0 to skip
};

TEST(Catch, ReadyMarkerWindowAndSync) {
    const CatchCase cases[] = {
        {"first attempt", 1, '$', kNoVersion, 0},
        {"160th attempt", 160, '$', kNoVersion, 0},
        {"161st attempt is too late", 161, '$', kNoReadyMarker, 160},
        {"never", 0, '$', kNoReadyMarker, 160},
        {"wrong sync answer", 5, 'Y', kNoSyncAck, 0},
        {"no sync answer", 5, 0, kNoSyncAck, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::FakeChannel port;
        test::RecordingHost host;
        if (c.zAttempt > 0) port.replyAt({ReadyMarker}, duringAttempt(c.zAttempt));
        port.onWrite = [&](const uint8_t* p, size_t n) {
            if (n == 1 && p[0] == SyncByte && c.syncAnswer) port.reply({c.syncAnswer}, 1);
        };
        Upload upload(port, host, port);
        const UploadResult r = upload.run(station::lineFor("ttyQ0", 921600));
        EXPECT_EQ(r.error, c.error);
        EXPECT_EQ(host.lines.back(), "Error:" + std::to_string(c.error));
        EXPECT_FALSE(port.open);
        if (c.readsWhenFailing) {
            EXPECT_EQ(port.reads, c.readsWhenFailing);
        }
        EXPECT_EQ(host.lines.front(), "Please, power on device...");
    }
}

TEST(Catch, OtherBytesCountAsAttemptsAndTheGaugeCountsThem) {
    test::FakeChannel port;
    test::RecordingHost host;
    for (int k = 1; k <= 200; ++k) port.replyAt({'A'}, duringAttempt(k));
    Upload upload(port, host, port);
    EXPECT_EQ(upload.run(station::lineFor("ttyQ0", 921600)).error, kNoReadyMarker);
    EXPECT_EQ(port.reads, 160);
    EXPECT_EQ(host.gaugeMax, 160);
    EXPECT_EQ(host.gaugePos, 160);
}

TEST(Catch, ChatterAfterTheAckDelaysTheVersionQueryUntilSilence) {
    test::FakeChannel port;
    test::RecordingHost host;
    port.replyAt({ReadyMarker}, duringAttempt(3));
    double versionAskedAt = -1;
    double chatterEnds = 0;
    port.onWrite = [&](const uint8_t* p, size_t n) {
        if (n == 1 && p[0] == SyncByte) {
            port.reply({AckMarker}, 1);
            // 1.5 s of chatter, a byte every 10 ms.
            for (int i = 0; i < 150; ++i) port.reply({0x55}, 2 + 10.0 * i);
            chatterEnds = port.now + 2 + 10.0 * 149;
        }
        if (n == 1 && p[0] == CMD_VERSION && versionAskedAt < 0) versionAskedAt = port.now;
    };
    Upload upload(port, host, port);
    EXPECT_EQ(upload.run(station::lineFor("ttyQ0", 921600)).error, kNoVersion);
    EXPECT_GE(versionAskedAt, chatterEnds + kCatchTimeoutMs);
    EXPECT_EQ(port.purges, 1);
    EXPECT_EQ(port.readConstants, (std::vector<uint32_t>{kCatchTimeoutMs, kFrameTimeoutMs}));
    EXPECT_EQ(host.lines, (std::vector<std::string>{"Please, power on device...",
                                                    "Device connected.", "Error:2"}));
}

TEST(Catch, PortThatDoesNotOpenEndsWithCode100AndNothingElse) {
    test::FakeChannel port;
    port.opens = false;
    test::RecordingHost host;
    Upload upload(port, host, port);
    EXPECT_EQ(upload.run(station::lineFor("", 4000000)).error, kPortOpenFailed);
    EXPECT_EQ(host.lines, std::vector<std::string>{"Error:100"});
    EXPECT_TRUE(port.written.empty());
}

// The channel's start gate (a station's port): a stop request ends the wait
// for a device and the gate holds the first byte back, with nothing told to
// the device; once the first byte went out, neither changes the upload.
TEST(Catch, StartGateEndsTheWaitUntilTheFirstByteOnly) {
    enum class Stop { Never, FromTheStart, AfterTheSync };
    struct Case {
        const char* name;
        Stop stop;
        bool allow;
        uint16_t error;
        bool engaged;
    };
    const Case cases[] = {
        {"open gate", Stop::Never, true, kNoVersion, true},
        {"stop while waiting", Stop::FromTheStart, true, kNoReadyMarker, false},
        {"first byte refused", Stop::Never, false, kNoSyncAck, false},
        {"stop after the first byte", Stop::AfterTheSync, true, kNoVersion, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::FakeChannel port;
        test::RecordingHost host;
        std::atomic<bool> stop{c.stop == Stop::FromTheStart};
        int asked = 0;
        port.setStartGate(&stop, [&] {
            ++asked;
            return c.allow;
        });
        port.resetStart();
        port.replyAt({ReadyMarker}, duringAttempt(3));
        port.onWrite = [&](const uint8_t* p, size_t n) {
            if (n == 1 && p[0] == SyncByte) {
                port.reply({AckMarker}, 1);
                if (c.stop == Stop::AfterTheSync) stop = true;
            }
        };
        Upload upload(port, host, port);
        const UploadResult r = upload.run(station::lineFor("ttyQ0", 921600));
        EXPECT_EQ(r.error, c.error);
        EXPECT_EQ(port.engaged(), c.engaged);
        EXPECT_EQ(port.waitCancelled(), !c.engaged);
        // The gate is asked once, for the first byte, and never after a stop.
        EXPECT_EQ(asked, c.stop == Stop::FromTheStart ? 0 : 1);
        if (c.engaged) {
            EXPECT_EQ(port.written.front(), SyncByte);
        } else {
            EXPECT_TRUE(port.written.empty());
            // A stopped wait reads nothing more from the line.
            EXPECT_LE(port.reads, c.stop == Stop::FromTheStart ? 0 : 3);
        }
    }
}

TEST(Catch, StartGateIsForgottenForTheNextUpload) {
    test::FakeChannel port;
    test::RecordingHost host;
    std::atomic<bool> stop{true};
    port.setStartGate(&stop);
    port.resetStart();
    Upload upload(port, host, port);
    EXPECT_EQ(upload.run(station::lineFor("ttyQ0", 921600)).error, kNoReadyMarker);
    EXPECT_TRUE(port.waitCancelled());
    stop = false;
    port.resetStart();
    EXPECT_FALSE(port.waitCancelled());
    port.replyAt({ReadyMarker}, port.now + duringAttempt(1));
    port.onWrite = [&](const uint8_t* p, size_t n) {
        if (n == 1 && p[0] == SyncByte) port.reply({AckMarker}, 1);
    };
    EXPECT_EQ(upload.run(station::lineFor("ttyQ0", 921600)).error, kNoVersion);
    EXPECT_TRUE(port.engaged());
    EXPECT_FALSE(port.waitCancelled());
}

}  // namespace
}  // namespace quillet::protocol
