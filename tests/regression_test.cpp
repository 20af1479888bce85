// Cases that once went wrong, kept: a device that floods while the host
// drains the line before a version query, and every input of the engine
// fuzzer's corpus (fuzz/corpus) replayed through its checks.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "fuzz/EngineRun.h"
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

// The drain before a version query read until the line fell silent: a device
// that never did kept the upload in that loop for ever. Now it gives up after
// 65536 bytes or 2 s, whichever comes first, says so, and sends no query.
TEST(Regression, FloodDuringTheDrainEndsTheVersionQuery) {
    struct Case {
        const char* fault;
        double faultMs;  // how long chatter lasts
        Bytes image;
        uint16_t error;
        const char* line;  // the line before the error line
    };
    const Case cases[] = {
        {"flood:after-ack", 0, sim::makeAppImage(1000), kNoVersion, "The device kept sending for "},
        {"flood:restart-wait", 0, sim::makeBootImage(300, 200), kNoUpdaterVersion,
         "The device kept sending for "},
        // A byte every millisecond for 9 s: the time bound ends it.
        {"chatter", 9000, sim::makeAppImage(1000), kNoVersion,
         "The device kept sending for 2.0 s ("},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        sim::Scenario s;
        s.image = c.image;
        s.fault = sim::parseFault(c.fault).value();
        if (c.faultMs > 0) s.fault.ms = c.faultMs;
        test::VirtualDevice port(s);
        test::TempFile file(c.image);
        test::RecordingHost host;
        host.file = file.path();
        Upload upload(port, host, port);
        const UploadResult r = upload.run(station::lineFor("ttyQ0", 921600));
        EXPECT_EQ(r.error, c.error);
        EXPECT_LE(port.reads, int(kDrainLimitBytes) + 2 * kMarkerAttempts + 100);
        ASSERT_GE(host.lines.size(), 2u);
        EXPECT_EQ(host.lines.back(), "Error:" + std::to_string(c.error));
        EXPECT_EQ(host.lines[host.lines.size() - 2].rfind(c.line, 0), 0u)
            << host.lines[host.lines.size() - 2];
        ASSERT_TRUE(r.keptSendingMs);
        EXPECT_LE(*r.keptSendingMs, kDrainLimitMs + 50);
        EXPECT_NE(host.lines[host.lines.size() - 2].find("; the version query was not sent."),
                  std::string::npos);
        // The version query would have been the application image's first command.
        if (c.error == kNoVersion) {
            EXPECT_TRUE(port.device.record().uploads.back().commands.empty());
        }
    }
}

TEST(Regression, FuzzCorpusPassesTheEngineChecks) {
    int inputs = 0;
    for (const auto& entry : std::filesystem::directory_iterator(QUILLET_FUZZ_CORPUS)) {
        std::ifstream in(entry.path(), std::ios::binary);
        const Bytes data((std::istreambuf_iterator<char>(in)), {});
        EXPECT_EQ(fuzz::runEngine(data.data(), data.size()), "") << entry.path();
        ++inputs;
    }
    EXPECT_GE(inputs, 30);
}

}  // namespace
}  // namespace quillet::protocol
