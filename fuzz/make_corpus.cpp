// Writes the seed corpus of engine_fuzz: uploads against the simulated
// bootloader in virtual time, healthy and with each of its faults, with every
// byte the host read recorded as a device script.
//
// Usage: engine_fuzz_corpus DIR
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz/FuzzInput.h"
#include "fuzz/ScriptedChannel.h"
#include "protocol/ImageFile.h"
#include "protocol/Upload.h"
#include "sim/FaultNames.h"
#include "sim/Image.h"
#include "support/RecordingHost.h"
#include "support/TempFile.h"
#include "support/VirtualDevice.h"

namespace quillet::fuzz {
namespace {

using Bytes = std::vector<uint8_t>;

// The simulated device, with every read the host makes written down as script.
class RecordedDevice final : public test::VirtualDevice {
  public:
    using VirtualDevice::VirtualDevice;
    // One record per read: a control byte, then the bytes that arrived, in the form
    // ScriptedChannel replays.
    Bytes script;

    // Where the reads that got nothing at the end of the script begin.
    size_t silentFrom = 0;

    int readOnce(uint8_t* buf, int count) override {
        const int got = VirtualDevice::readOnce(buf, count);
        // Points just past this read's record whenever something arrived, so trailing reads that
        // got nothing can be cut; the first record is kept even if it is empty.
        if (got > 0 || script.empty()) silentFrom = script.size() + 1 + size_t(got);
        // A full read becomes 0xFF, which on replay delivers whatever count the host asks for
        // then.
        if (got == count) {
            script.push_back(kAll);
        } else {
            // A short read records its count, which on replay caps delivery at that many bytes and
            // then times out.
            script.push_back(got < kNearEnd ? static_cast<uint8_t>(got) : kNothing);
        }
        script.insert(script.end(), buf, buf + got);
        return got;
    }
};

// One corpus entry: the image, a fault by name for parseFault, host choice bits, the device's
// request order and a value passed unchanged to encodeCase.
struct Seed {
    const char* name;
    Bytes file;
    const char* fault = "none";
    uint8_t choices = 0;
    sim::RequestOrder order = sim::RequestOrder::Sequential;
    size_t explicitBytes = 0xFFFF;
};

// Takes the image by value, so the shared seed image stays as it was.
Bytes withByte(Bytes b, size_t at, uint8_t v) {
    b[at] = v;
    return b;
}

// Runs one whole upload against a recording device, then packs the choices, the file and the
// recorded script into one engine_fuzz input named after the seed.
bool writeSeed(const std::string& dir, const Seed& seed) {
    sim::Scenario s;
    s.image = seed.file;
    s.fault = sim::parseFault(seed.fault).value();
    s.order = seed.order;
    s.blockSize = 200;
    RecordedDevice port(s);
    test::TempFile file(seed.file);
    test::RecordingHost host;
    // host.file stays unset when kCancelDialog is set; kUnreadable is applied afterwards, so its
    // path wins when both bits are set.
    if (!(seed.choices & kCancelDialog)) host.file = file.path();
    if (seed.choices & kUnreadable) host.file = "/nonexistent/quillet-fuzz/image.cry";
    host.confirm = !(seed.choices & kDeclineBoot);
    protocol::Upload upload(port, host, port);
    const protocol::UploadResult r = upload.run({"/dev/ttyQ0", speedOf(seed.choices), {}});
    // A silent line is what the script gives once it runs out.
    port.script.resize(std::min(port.script.size(), port.silentFrom));
    const Bytes input = encodeCase(seed.choices, seed.file, port.script, seed.explicitBytes);
    std::ofstream(dir + "/" + seed.name, std::ios::binary)
        .write(reinterpret_cast<const char*>(input.data()), std::streamsize(input.size()));
    // Prints each seed's upload error and input size; the function returns true in every case.
    std::printf("%-28s error %4u  %6zu bytes\n", seed.name, r.error, input.size());
    return true;
}

}  // namespace
}  // namespace quillet::fuzz

int main(int argc, char** argv) {
    using namespace quillet;
    using namespace quillet::fuzz;
    // Exit status 2 for a wrong argument count.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    // These two images are shared by most seeds, each Seed holding its own copy.
    const Bytes app = sim::makeAppImage(1500, 7);
    const Bytes boot = sim::makeBootImage(300, 200, 7);
    // Only the two buffer-size seeds set explicitBytes to 0; every other seed keeps 0xFFFF.
    const Seed seeds[] = {
        {"app-921600", app},
        {"app-115200", sim::makeAppImage(300, 3), "none", 1},
        {"app-4000000-shuffled", app, "none", 2, sim::RequestOrder::Shuffled},
        {"app-overlapping", app, "none", 3, sim::RequestOrder::Overlapping},
        {"app-repeated", app, "none", 0, sim::RequestOrder::Repeated},
        {"app-marker-only", sim::makeAppImage(1, 5)},
        {"app-full-buffer", patternFile(protocol::kImageBufSize), "none", 0,
         sim::RequestOrder::Sequential, 0},
        {"boot", boot},
        {"boot-declined", boot, "none", kDeclineBoot},
        {"dialog-cancelled", app, "none", kCancelDialog},
        {"file-unreadable", app, "none", kUnreadable},
        {"file-empty", {}},
        {"file-too-large", patternFile(protocol::kImageBufSize + 1), "none", 0,
         sim::RequestOrder::Sequential, 0},
        {"boot-header-short", Bytes(boot.begin(), boot.begin() + 10)},
        {"boot-segments-outside", withByte(boot, 8, 0xF0)},
        {"no-ready", app, "no-ready"},
        {"wrong-sync", app, "wrong-sync"},
        {"chatter", app, "chatter"},
        {"no-reply-version", app, "no-reply:version"},
        {"short-reply-serial", app, "short-reply:serial"},
        {"bad-check-info", app, "bad-check:info"},
        {"no-reply-app-name", app, "no-reply:app-name"},
        {"bad-check-select", app, "bad-check:select"},
        {"other-marker", app, "other-marker"},
        {"short-request", app, "short-request"},
        {"outside-request", app, "outside-request"},
        {"empty-status", app, "empty-status"},
        {"bad-status", app, "bad-status"},
        {"no-reply-new-app-name", app, "no-reply:new-app-name"},
        {"no-restart-ack", boot, "no-restart-ack"},
        {"no-reply-updater-version", boot, "no-reply:updater-version"},
        {"no-ready-after-param", boot, "no-ready-after-param"},
        {"wrong-second-sync", boot, "wrong-second-sync"},
        {"bad-check-new-version", boot, "bad-check:new-version"},
        {"pulled-mid-reply", app, "pulled:mid-reply"},
        {"pulled-mid-block", app, "pulled:mid-block"},
        {"pulled-before-status", app, "pulled:before-status"},
        {"pulled-restart-wait", boot, "pulled:restart-wait"},
    };
    // Each seed builds its own device, host and upload, so no state passes from one seed to the
    // next.
    for (const Seed& seed : seeds) writeSeed(argv[1], seed);
    return 0;
}
