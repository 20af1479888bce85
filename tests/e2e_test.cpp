// The real engine and the real POSIX channel against the simulator on a
// pseudo-terminal, in real time: every byte the device received is compared
// with the image.
#include <gtest/gtest.h>

#include "protocol/Upload.h"
#include "serial/PosixChannel.h"
#include "sim/FaultNames.h"
#include "sim/Image.h"
#include "sim/PtySimulator.h"
#include "support/RecordingHost.h"
#include "support/TempFile.h"

namespace quillet::protocol {
namespace {

using Bytes = std::vector<uint8_t>;

struct Case {
    const char* name;
    Bytes image;
    const char* speed;
    const char* fault;
    uint16_t error;
};

TEST(EndToEnd, UploadsOverAPseudoTerminal) {
    const Case cases[] = {
        {"application at 921600", sim::makeAppImage(131072), "921600", "none", kNoError},
        {"boot image at 4000000", sim::makeBootImage(0x100, 20000), "4000000", "none", kNoError},
        {"small application at 115200", sim::makeAppImage(2000), "115200", "none", kNoError},
        {"other marker echoed", sim::makeAppImage(2000), "256000", "other-marker", kWrongEcho},
        {"status 3", sim::makeAppImage(2000), "921600", "bad-status", kSegmentStatus + 3},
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
        serial::PosixChannel port;
        Upload upload(port, host);
        const UploadResult r = upload.run(device.slavePath(), c.speed);
        EXPECT_EQ(r.error, c.error);
        if (c.error != kNoError) {
            EXPECT_EQ(host.lines.back(), "Error:" + std::to_string(c.error));
            continue;
        }
        ASSERT_TRUE(r.finished);
        EXPECT_EQ(host.lines.back(), "Finished.");
        EXPECT_EQ(host.lines[3], "Device Serial Number:305419896");
        ASSERT_TRUE(device.waitForUploads(1, std::chrono::seconds(5)));
        const sim::Record record = device.record();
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

TEST(EndToEnd, MissingPortEndsWithCode100) {
    test::RecordingHost host;
    serial::PosixChannel port;
    Upload upload(port, host);
    const UploadResult r = upload.run("/dev/quillet-no-such-port", "921600");
    EXPECT_EQ(r.error, kPortOpenFailed);
    EXPECT_EQ(r.openFailure, serial::OpenFailure::NoSuchPort);
    EXPECT_EQ(host.lines, std::vector<std::string>{"Error:100"});
}

}  // namespace
}  // namespace quillet::protocol
