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

namespace quillet::protocol {
namespace {

using Bytes = std::vector<uint8_t>;

// The drain before a version query read until the line fell silent: a device
// that never did kept the upload in that loop for ever.
TEST(Regression, FloodDuringTheDrainEndsTheVersionQuery) {
    struct Case {
        const char* fault;
        Bytes image;
        uint16_t error;
    };
    const Case cases[] = {
        {"flood:after-ack", sim::makeAppImage(1000), kNoVersion},
        {"flood:restart-wait", sim::makeBootImage(300, 200), kNoUpdaterVersion},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        sim::Scenario s;
        s.image = c.image;
        s.fault = sim::parseFault(c.fault).value();
        test::VirtualDevice port(s);
        test::TempFile file(c.image);
        test::RecordingHost host;
        host.file = file.path();
        Upload upload(port, host, port);
        EXPECT_EQ(upload.run("ttyQ0", "921600").error, c.error);
        EXPECT_LE(port.reads, int(kDrainLimitBytes) + 2 * kMarkerAttempts + 100);
        EXPECT_EQ(host.lines.back(), "Error:" + std::to_string(c.error));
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
