// Whole uploads against the simulated bootloader in virtual time: the bytes
// the device reassembles must be the image's, the log must be exact, and every
// failure must end with its code.
#include <gtest/gtest.h>

#include "protocol/ImageFile.h"
#include "protocol/Upload.h"
#include "sim/FaultNames.h"
#include "sim/Image.h"
#include "support/RecordingHost.h"
#include "support/TempFile.h"
#include "support/VirtualDevice.h"
#include "station/PortLine.h"

namespace quillet::protocol {
namespace {

using Bytes = std::vector<uint8_t>;
using Lines = std::vector<std::string>;

// Every upload logs these lines first, before any image is used; a test that ends before data is
// sent expects exactly these lines.
const Lines kIdentified = {"Please, power on device...", "Device connected.",
                           "Boot version:QBL 2.4.1", "Device Serial Number:305419896",
                           "Old Application:Demo Application"};

// `a` is taken by value, so the caller's list is left unchanged and the copy comes back with `b`
// appended.
Lines concat(Lines a, const Lines& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The whole upload runs inside the constructor: the device serves `image`, the temporary file
// holds the same bytes, and the host returns that file from chooseImage, so the image sent and the
// image the device compares against are the same.
struct UploadRun {
    explicit UploadRun(sim::Scenario scenario, const Bytes& image, uint32_t speed = 921600)
        : port([&] {
              scenario.image = image;
              return scenario;
          }()),
          file(image) {
        // The host's chooseImage loads this path, so the image is read from disk as it would be
        // after the dialog.
        host.file = file.path();
        // The virtual device is passed as both the second and the third argument; `result` is set
        // once run() returns, all in virtual time.
        Upload upload(port, host, port);
        result = upload.run(station::lineFor("ttyQ0", speed));
    }
    // front() needs the device to have recorded at least one upload.
    const sim::UploadSeen& seen() const { return port.device.record().uploads.front(); }
    // The commands the device saw, by code.
    Bytes codes() const {
        // Reduces the recorded commands to their codes, so a test can compare a whole command
        // sequence in one check.
        Bytes c;
        for (const auto& cmd : seen().commands) c.push_back(cmd.code);
        return c;
    }

    // The members are built in this order, all before the constructor body, which uses `port`,
    // `file` and `host`.
    test::VirtualDevice port;
    test::TempFile file;
    test::RecordingHost host;
    UploadResult result;
};

// Checks each segment against splitImage: same marker, same bytes, and no conflicts counted by the
// device.
void expectSegments(const sim::UploadSeen& seen, const sim::ImageLayout& layout) {
    // An ASSERT here returns before the loop, so the loop never indexes past seen.segments when
    // the counts differ.
    ASSERT_EQ(seen.segments.size(), layout.segments.size());
    for (size_t i = 0; i < layout.segments.size(); ++i) {
        EXPECT_EQ(seen.segments[i].marker, layout.segments[i].marker) << "segment " << i;
        // On a mismatch only the segment index is printed, not the two byte buffers.
        EXPECT_TRUE(seen.segments[i].data == layout.segments[i].data) << "segment " << i;
        EXPECT_EQ(seen.segments[i].conflicts, 0u);
    }
}

TEST(Transfer, ApplicationImageInEveryRequestOrder) {
    struct Case {
        sim::RequestOrder order;
        uint16_t block;
        uint32_t size;
    };
    // The block sizes and image sizes vary per order; the last case holds only the segment marker,
    // so no data follows it.
    const Case cases[] = {
        {sim::RequestOrder::Sequential, 256, 131072},  {sim::RequestOrder::Shuffled, 64, 10000},
        {sim::RequestOrder::Overlapping, 4096, 50001}, {sim::RequestOrder::Repeated, 1000, 7777},
        {sim::RequestOrder::Sequential, 256, 1},  // the marker alone
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "order " << int(c.order) << " size " << c.size);
        sim::Scenario s;
        s.order = c.order;
        s.blockSize = c.block;
        const Bytes image = sim::makeAppImage(c.size, c.size);
        UploadRun run(s, image);
        EXPECT_EQ(run.result.error, kNoError);
        EXPECT_TRUE(run.result.finished);
        expectSegments(run.seen(), sim::splitImage(image));
        EXPECT_EQ(run.host.lines,
                  concat(kIdentified, {"New Application:New Application", "Finished."}));
        // The gauge's maximum and its final position are the image file's full size, marker byte
        // included.
        EXPECT_EQ(run.host.gaugeMax, static_cast<int>(c.size));
        EXPECT_EQ(run.host.gaugePos, static_cast<int>(c.size));
        // Four identification commands, one select and one start for the single segment, a second
        // app-name query that gives the new name, then the final restart; an application image
        // gets no boot-parameter command.
        EXPECT_EQ(run.codes(),
                  (Bytes{CMD_VERSION, CMD_SERIAL, CMD_INFO, CMD_APP_NAME, CMD_SELECT_SEGMENT,
                         CMD_START_TRANSFER, CMD_APP_NAME, CMD_RESTART}));
        EXPECT_TRUE(run.seen().completed);
        // The upload closes the port on its own when it ends.
        EXPECT_FALSE(run.port.open);
        // The same as facts, for hosts that keep them.
        EXPECT_EQ(run.host.phases,
                  (std::vector<UploadPhase>{UploadPhase::Connecting, UploadPhase::Identifying,
                                            UploadPhase::Transfer, UploadPhase::Naming,
                                            UploadPhase::Ended}));
        // The facts repeat what the lines in kIdentified already show; a boot version learned
        // after an upgrade stays unset.
        EXPECT_EQ(run.host.oldBoot, "QBL 2.4.1");
        EXPECT_EQ(run.host.serial, 305419896u);
        EXPECT_EQ(run.host.oldApp, "Demo Application");
        EXPECT_EQ(run.host.newApp, "New Application");
        EXPECT_EQ(run.host.newBoot, std::nullopt);
        EXPECT_FALSE(run.result.bootImage);
    }
}

// With a block size of 100 and a first byte of 0x12, the select command carries 0x12, and the
// collected data starts at file offset 1.
TEST(Transfer, SegmentMarkerAndRequestOffsetsCountFromTheByteAfterIt) {
    Bytes image = sim::makeAppImage(600);
    image[0] = 0x12;
    sim::Scenario s;
    s.blockSize = 100;
    UploadRun run(s, image);
    ASSERT_TRUE(run.result.finished);
    // Index 4 is the first command after the four identification commands.
    const auto& select = run.seen().commands[4];
    EXPECT_EQ(select.code, CMD_SELECT_SEGMENT);
    EXPECT_EQ(select.args, Bytes{0x12});
    // The frame as it went out: 02 85 12 97.
    const Bytes frame = {0x02, 0x85, 0x12, 0x97};
    // Searches the raw bytes written to the port, so the exact frame is checked and not only the
    // command the device decoded.
    EXPECT_NE(
        std::search(run.port.written.begin(), run.port.written.end(), frame.begin(), frame.end()),
        run.port.written.end());
    // Segment 0 holds bytes 1 to 599, without its marker.
    EXPECT_EQ(run.seen().segments[0].data, Bytes(image.begin() + 1, image.end()));
    // The gauge follows the file offset of each block's first byte.
    const std::vector<int> expected = {0, 1, 101, 201, 301, 401, 501, 600};
    // Only the last eight positions are compared, whatever positions were set before them.
    std::vector<int> transfer(run.host.positions.end() - 8, run.host.positions.end());
    EXPECT_EQ(transfer, expected);
}

// A boot image goes as two segments; then the device restarts, a boot parameter is sent, and the
// log ends with the new boot version and the restore message.
TEST(Transfer, BootImageRunsTheWholeRestartSequence) {
    // Segment 1 is 0x100 bytes long, so segment 2's marker stands at 16 + 256 = 272.
    Bytes image = sim::makeBootImage(0x100, 3000);
    // Bytes 4..5 hold the first length little-endian (0x0100 is 00 01), which places segment 2's
    // marker at 272.
    ASSERT_EQ(image[4], 0x00);
    ASSERT_EQ(image[5], 0x01);
    // Header bytes 12..15 are set to known values; the device must record exactly these four bytes
    // as bootParameter.
    image[12] = 0x11, image[13] = 0x22, image[14] = 0x33, image[15] = 0x44;
    UploadRun run(sim::Scenario{}, image, 4000000);
    ASSERT_EQ(run.result.error, kNoError);
    EXPECT_TRUE(run.result.finished);
    ASSERT_EQ(run.seen().segments.size(), 2u);
    EXPECT_EQ(run.seen().segments[0].marker, image[16]);
    // 272 = 16 header bytes + 256 bytes of segment 1, marker included.
    EXPECT_EQ(run.seen().segments[1].marker, image[272]);
    expectSegments(run.seen(), sim::splitImage(image));
    EXPECT_EQ(run.seen().bootParameter, (std::array<uint8_t, 4>{0x11, 0x22, 0x33, 0x44}));
    // The frame as written to the port begins 05 EC, carries the four bytes set above, and ends
    // with A8.
    const Bytes param = {0x05, 0xEC, 0x11, 0x22, 0x33, 0x44, 0xA8};
    EXPECT_NE(
        std::search(run.port.written.begin(), run.port.written.end(), param.begin(), param.end()),
        run.port.written.end());
    EXPECT_EQ(run.host.lines,
              concat(kIdentified,
                     {" ", "Boot Upgrade may damage your device forever!!!", " ",
                      "Boot Updater Version: QBU 1.0.0", " ", "Boot Updated!",
                      "Boot version: QBL 2.5.0", " ", "Restore APP software...", "Finished."}));
    // The host is asked for confirmation exactly once before the boot transfer.
    EXPECT_EQ(run.host.confirmations, 1);
    // After the two segments come a restart, a version query, the boot parameter, another version
    // query and a final restart; the two version answers appear in the log as the updater version
    // and the new boot version.
    EXPECT_EQ(run.codes(),
              (Bytes{CMD_VERSION, CMD_SERIAL, CMD_INFO, CMD_APP_NAME, CMD_SELECT_SEGMENT,
                     CMD_START_TRANSFER, CMD_SELECT_SEGMENT, CMD_START_TRANSFER, CMD_RESTART,
                     CMD_VERSION, CMD_BOOT_PARAM, CMD_VERSION, CMD_RESTART}));
    EXPECT_EQ(run.host.phases,
              (std::vector<UploadPhase>{UploadPhase::Connecting, UploadPhase::Identifying,
                                        UploadPhase::Transfer, UploadPhase::Restart,
                                        UploadPhase::Ended}));
    EXPECT_EQ(run.host.oldBoot, "QBL 2.4.1");
    EXPECT_EQ(run.host.updater, "QBU 1.0.0");
    EXPECT_EQ(run.host.newBoot, "QBL 2.5.0");
    // No application name is read after a boot upgrade, so newApp stays unset.
    EXPECT_EQ(run.host.newApp, std::nullopt);
    EXPECT_TRUE(run.result.bootImage);
}

TEST(Transfer, SlowLineWritesOneByteAtATime) {
    const Bytes image = sim::makeAppImage(700);
    UploadRun run(sim::Scenario{}, image, 115200);
    ASSERT_TRUE(run.result.finished);
    expectSegments(run.seen(), sim::splitImage(image));
    // Each recorded write call carried exactly one byte at 115200.
    for (const auto& w : run.port.writes) ASSERT_EQ(w.size(), 1u);
}

// No file is set, so chooseImage returns nothing: the upload ends with no error code, not
// finished, after identification alone.
TEST(Transfer, CancelledDialogSendsNothingFurther) {
    sim::Scenario s;
    s.image = sim::makeAppImage(100);
    test::VirtualDevice port(s);
    test::RecordingHost host;  // no file: the dialog is cancelled
    Upload upload(port, host, port);
    const UploadResult r = upload.run(station::lineFor("ttyQ0", 921600));
    EXPECT_EQ(r.error, kNoError);
    EXPECT_FALSE(r.finished);
    EXPECT_EQ(host.lines, kIdentified);
    // Four commands means identification only.
    EXPECT_EQ(port.device.record().uploads.front().commands.size(), 4u);
    EXPECT_FALSE(port.open);
}

// A line that carries its image: the host is not asked for one, only whether
// to leave the identified board alone; the bytes sent are the line's.
TEST(Transfer, ImageInTheLineIsSentWithoutAskingForOne) {
    // Runs both answers to leaveAlone against a fresh device and host.
    for (const bool leave : {false, true}) {
        SCOPED_TRACE(leave ? "left alone" : "sent");
        const Bytes image = sim::makeAppImage(3000);
        sim::Scenario s;
        s.image = image;
        test::VirtualDevice port(s);
        test::RecordingHost host;  // no file: a question for one would end the upload
        host.leave = leave;
        Upload upload(port, host, port);
        const UploadResult r =
            upload.run(station::lineFor("ttyQ0", 921600, ChosenImage::of(image)));
        EXPECT_EQ(r.error, kNoError);
        EXPECT_EQ(r.finished, !leave);
        EXPECT_EQ(host.filesLoaded, 0);
        // leaveAlone is asked exactly once, with the serial number the device reported.
        EXPECT_EQ(host.leaveAsked, std::vector<uint32_t>{305419896});
        if (leave) {
            EXPECT_EQ(host.lines, kIdentified);
            // A board left alone receives nothing past identification.
            EXPECT_EQ(port.device.record().uploads.front().commands.size(), 4u);
        } else {
            EXPECT_EQ(host.lines, concat(kIdentified, {"New Application:New Application",
                                                       "Finished."}));
            expectSegments(port.device.record().uploads.front(), sim::splitImage(image));
        }
        EXPECT_FALSE(port.open);
    }
}

// A boot image the host declines ends after the warning lines, with no error code and only the
// identification commands sent.
TEST(Transfer, DeclinedBootUpgradeSendsNothingFurther) {
    const Bytes image = sim::makeBootImage(300, 300);
    sim::Scenario s;
    s.image = image;
    test::VirtualDevice port(s);
    test::TempFile file(image);
    test::RecordingHost host;
    host.file = file.path();
    host.confirm = false;
    Upload upload(port, host, port);
    EXPECT_EQ(upload.run(station::lineFor("ttyQ0", 921600)).error, kNoError);
    EXPECT_EQ(host.lines,
              concat(kIdentified, {" ", "Boot Upgrade may damage your device forever!!!", " ",
                                   "Boot Upgrade Canceled!"}));
    EXPECT_EQ(port.device.record().uploads.front().commands.size(), 4u);
}

// `fault` is a name for sim::parseFault, `boot` chooses a boot image over an application image,
// and `error` is the code expected.
struct FaultCase {
    const char* fault;
    bool boot;
    uint16_t error;
};

TEST(Transfer, EveryDeviceFailureEndsWithItsCode) {
    const FaultCase cases[] = {
        {"no-ready", false, kNoReadyMarker},
        {"wrong-sync", false, kNoSyncAck},
        {"no-sync", false, kNoSyncAck},
        {"no-reply:version", false, kNoVersion},
        {"short-reply:version", false, kNoVersion},
        {"bad-check:version", false, kNoVersion},
        {"no-reply:serial", false, kNoSerialOrName},
        {"bad-check:info", false, kNoInfo},
        {"short-reply:app-name", false, kNoSerialOrName},
        {"no-reply:select", false, kSelectFailed},
        {"bad-check:select", false, kSelectFailed},
        {"other-marker", false, kWrongEcho},
        {"short-request", false, kShortRequest},
        {"no-reply:status", false, kNoStatus},
        {"bad-check:status", false, kNoStatus},
        {"empty-status", false, kNoStatus},
        {"bad-status", false, kSegmentStatus + 3},
        {"no-reply:new-app-name", false, kNoNewName},
        {"no-restart-ack", true, kNoUpdaterAck},
        {"no-reply:updater-version", true, kNoUpdaterVersion},
        {"no-ready-after-param", true, kNoBootSyncMarker},
        {"wrong-second-sync", true, kNoBootSyncAck},
        {"bad-check:new-version", true, kNoBootVersion},
        {"outside-request", false, kRequestOutside},
        {"pulled:mid-block", false, kShortRequest},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        sim::Scenario s;
        // The ASSERT stops the loop on a fault name that parseFault does not know, before *plan is
        // read.
        const auto plan = sim::parseFault(c.fault);
        ASSERT_TRUE(plan);
        s.fault = *plan;
        UploadRun run(s, c.boot ? sim::makeBootImage(500, 700) : sim::makeAppImage(3000));
        EXPECT_EQ(run.result.error, c.error);
        EXPECT_FALSE(run.result.finished);
        ASSERT_FALSE(run.host.lines.empty());
        // The last log line is "Error:" followed by the code in decimal.
        EXPECT_EQ(run.host.lines.back(), "Error:" + std::to_string(c.error));
        EXPECT_FALSE(run.port.open);
        // Nothing follows a failure: the final restart is never sent.
        EXPECT_FALSE(run.seen().completed);
        EXPECT_EQ(run.host.phases.back(), UploadPhase::Ended);
        // A sync byte without its '$' is told with its times and what came instead.
        const bool syncCode = c.error == kNoSyncAck || c.error == kNoBootSyncAck;
        // syncMiss is present for the two sync codes and absent for every other code.
        ASSERT_EQ(run.result.syncMiss.has_value(), syncCode);
        if (!syncCode) continue;
        const SyncMiss& miss = *run.result.syncMiss;
        // The ready marker is timed no later than the sending of the sync byte.
        EXPECT_LE(miss.readyMs, miss.sentMs);
        if (std::string(c.fault) == "no-sync") {
            EXPECT_FALSE(miss.answer);
            // With no answer, at least kCatchTimeoutMs passed between sending the sync byte and
            // giving up.
            EXPECT_GE(miss.endMs - miss.sentMs, kCatchTimeoutMs);
            EXPECT_NE(describeSyncMiss(miss).find("no answer by"), std::string::npos);
        } else {
            // The wrong-sync faults answer '#', which the description shows as 0x23.
            EXPECT_EQ(miss.answer, '#');
            EXPECT_NE(describeSyncMiss(miss).find("the answer was 0x23, not '$'"),
                      std::string::npos);
        }
    }
}

// What a code means names the next step; a failure once a boot image's
// transfer has begun says the bootloader may be half-updated.
TEST(Transfer, ErrorTextsNameTheNextStep) {
    // Each case pairs a fault with a boot or an application image and the code it must end with.
    const struct {
        const char* fault;
        bool boot;
        uint16_t error;
    } cases[] = {
        {"short-request", true, kShortRequest},   {"pulled:mid-block", true, kShortRequest},
        {"no-reply:status", true, kNoStatus},     {"other-marker", true, kWrongEcho},
        {"bad-status", true, kSegmentStatus + 3}, {"no-restart-ack", true, kNoUpdaterAck},
        {"short-request", false, kShortRequest},  {"bad-status", false, kSegmentStatus + 3},
        {"no-reply:version", true, kNoVersion},  // before the transfer: nothing half-updated
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.fault << (c.boot ? " boot" : " app"));
        sim::Scenario s;
        s.fault = *sim::parseFault(c.fault);
        UploadRun run(s, c.boot ? sim::makeBootImage(500, 700) : sim::makeAppImage(3000));
        ASSERT_EQ(run.result.error, c.error);
        // The text depends on the code and on whether a boot image's transfer had begun.
        const std::string text = describeError(run.result.error, run.result.bootImage);
        // kNoVersion happens during identification, so even with a boot image bootImage stays
        // false and the text does not mention half-updating.
        const bool transferBegun = c.boot && c.error != kNoVersion;
        EXPECT_EQ(run.result.bootImage, transferBegun);
        EXPECT_EQ(text.find("half-updated") != std::string::npos, transferBegun) << text;
        EXPECT_EQ(text.find("programmer") != std::string::npos, transferBegun) << text;
    }
    // Every code of a device that stopped answering names what to do next.
    for (const uint16_t code : {2, 3, 4, 5, 6, 7, 8, 10, 16, 18, 19, 21, 22})
        for (const bool boot : {false, true}) {
            // Each text must hold more than one sentence (". ") and must say to try "again", for
            // both kinds of image.
            const std::string text = describeError(code, boot);
            EXPECT_NE(text.find(". "), std::string::npos) << code << ": " << text;
            EXPECT_NE(text.find("again"), std::string::npos) << code << ": " << text;
        }
}

// A bad image is refused after identification: the log gets a reason line and an error line, no
// data command is sent and the host is never asked to confirm.
TEST(Transfer, BadImagesAreRefusedBeforeTheDeviceHearsOfThem) {
    // Eight bytes, shorter than the 16-byte boot header.
    Bytes shortBoot = {0x80, 0, 0, 0, 1, 0, 0, 0};
    // 16 header bytes + 100 + 100 = 216 bytes.
    Bytes pastEnd = sim::makeBootImage(100, 100);  // 216 bytes: the second marker at 116
    // 16 + 200 = 216, one past the last index (215), so the second marker would fall outside the
    // file.
    pastEnd[4] = 200;  // the second marker would be at 216, just past the end
    struct Case {
        const char* name;
        Bytes image;
        uint16_t error;
        const char* reason;
    };
    // kImageBufSize + 1 is one byte over the limit.
    const Case cases[] = {
        {"too large", Bytes(kImageBufSize + 1, 0x01), kImageTooLarge, "Image file too large"},
        {"empty", {}, kImageEmpty, "Image file is empty."},
        {"short boot header", shortBoot, kBootHeaderShort, "Boot image shorter"},
        {"first length past the end", pastEnd, kBootSegmentsOutside,
         "Boot image's first segment length 200 puts the second segment's marker at offset 216, "
         "past the end of the file (216 bytes)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UploadRun run(sim::Scenario{}, c.image);
        EXPECT_EQ(run.result.error, c.error);
        ASSERT_GE(run.host.lines.size(), 2u);
        EXPECT_EQ(run.host.lines.back(), "Error:" + std::to_string(c.error));
        EXPECT_EQ(run.host.lines.size(), kIdentified.size() + 2);  // reason + error line
        // rfind(reason, 0) == 0 checks that the line before the error starts with `reason`.
        EXPECT_EQ(run.host.lines[run.host.lines.size() - 2].rfind(c.reason, 0), 0u)
            << run.host.lines[run.host.lines.size() - 2];
        EXPECT_EQ(run.seen().commands.size(), 4u);  // identification only
        EXPECT_EQ(run.host.confirmations, 0);
    }
}

// Only the first length of a boot header is used (it places the second
// marker); a second length the device does not need to match is no reason
// to refuse the image: the data requests are bounded by the image anyway.
TEST(Transfer, BootImageSecondLengthIsNotChecked) {
    // The device serves `good`, while the file it is sent from differs only in bytes 8..11.
    const Bytes good = sim::makeBootImage(300, 200);
    for (const uint32_t second : {0u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(second);
        Bytes image = good;
        // Writes `second` little-endian into bytes 8..11; 0 and 0xFFFFFFFF are the extreme values.
        for (int i = 0; i < 4; ++i) image[8 + i] = static_cast<uint8_t>(second >> (8 * i));
        sim::Scenario s;
        s.image = good;  // the device asks for the real segments
        test::VirtualDevice port(s);
        test::TempFile file(image);
        test::RecordingHost host;
        host.file = file.path();
        Upload upload(port, host, port);
        const UploadResult result = upload.run(station::lineFor("ttyQ0", 921600));
        EXPECT_EQ(result.error, kNoError) << host.lines.back();
        EXPECT_TRUE(result.finished);
        const auto& segments = port.device.record().uploads.front().segments;
        ASSERT_EQ(segments.size(), 2u);
        // Segment 0 runs from after its marker at 16 up to the second marker at 16 + 300 = 316.
        EXPECT_EQ(segments[0].data, Bytes(image.begin() + 17, image.begin() + 316));
        EXPECT_EQ(segments[1].marker, image[316]);
        // Segment 2's data is everything after its marker, up to the end of the file.
        EXPECT_EQ(segments[1].data, Bytes(image.begin() + 317, image.end()));
    }
}

// An image file that cannot be read ends like any other failure: an error line with the code (40
// here) and a closed port.
TEST(Transfer, MissingFileEndsTheOrdinaryWay) {
    test::VirtualDevice port(sim::Scenario{});
    test::RecordingHost host;
    host.file = "/nonexistent/quillet/image.cry";
    Upload upload(port, host, port);
    EXPECT_EQ(upload.run(station::lineFor("ttyQ0", 921600)).error, kImageUnreadable);
    EXPECT_EQ(host.lines.back(), "Error:40");
    EXPECT_FALSE(port.open);
}

TEST(Transfer, RequestOutsideTheImageGetsNoBytes) {
    sim::Scenario s;
    s.fault = *sim::parseFault("outside-request");
    UploadRun run(s, sim::makeAppImage(3000));
    EXPECT_EQ(run.result.error, kRequestOutside);
    // No data bytes go out for a request outside the image.
    EXPECT_EQ(run.result.bytesSent, 0u);
    // The reason line comes just before the final error line.
    EXPECT_EQ(run.host.lines[run.host.lines.size() - 2].rfind("Data request outside the image", 0),
              0u);
}

}  // namespace
}  // namespace quillet::protocol
