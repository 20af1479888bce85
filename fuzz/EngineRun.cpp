#include "fuzz/EngineRun.h"

#include <algorithm>
#include <optional>

#include "fuzz/FuzzInput.h"
#include "fuzz/ScriptedChannel.h"
#include "fuzz/WireCheck.h"
#include "protocol/Upload.h"
#include "support/RecordingHost.h"

namespace quillet::fuzz {
namespace {

// Reads a silent line can cost before the upload gives up: two marker waits,
// the reads for the new bootloader and a few more.
constexpr uint64_t kSilentReads = 2 * protocol::kMarkerAttempts + protocol::kBootReadyReads + 64;
// A flooding line can keep the host busy no longer than its drain limits and
// the data requests it happens to form.
constexpr uint64_t kFloodReads = 2 * uint64_t{protocol::kDrainLimitBytes} + 200000;
// All the sleeps of an upload but the pause before each block on a slow line.
constexpr double kFixedSleepMs =
    protocol::kLineSettleMs + 2 * protocol::kSettleMs + 2 * protocol::kSegmentPauseMs;

// The image comes straight from the input, as a host that loaded it from a
// file would hand it over (loading files is input_fuzz's part): no file is
// written or read on each run. An unreadable file is still a file that
// cannot be opened.
class FuzzHost : public test::RecordingHost {
  public:
    const std::vector<uint8_t>* image = nullptr;  // nothing: unreadable

    std::optional<protocol::ChosenImage> chooseImage() override {
        if (!file) return std::nullopt;
        ++filesLoaded;
        if (!image) return protocol::ChosenImage::load(*file);
        // As the loader tells it: it reads one byte more than fits, no further.
        const size_t n = std::min(image->size(), size_t{protocol::kImageBufSize} + 1);
        return protocol::ChosenImage::of({image->begin(), image->begin() + long(n)}, *file);
    }
};

// What every run uses again: the engine, its host and channel, the case, so
// that a run allocates and zeroes no large block of its own.
struct Rig {
    FuzzCase c;
    FuzzHost host;
    ScriptedChannel port;
    protocol::Upload upload{port, host, port};
    std::optional<WireCheck> check;
};

}  // namespace

std::string runEngine(const uint8_t* data, size_t size) {
    static Rig rig;
    FuzzCase& c = rig.c;
    if (!decodeCase(data, size, c)) return "";

    FuzzHost& host = rig.host;
    host.lines.clear();
    host.positions.clear();
    host.gaugeMax = 100;
    host.gaugePos = 0;
    host.file.reset();
    host.confirmations = 0;
    host.phases.clear();
    host.confirm = !c.decline;
    if (!c.cancel) {
        host.file = c.unreadable ? "/nonexistent/quillet-fuzz/image.cry" : "image.cry";
        host.image = c.unreadable ? nullptr : &c.file;
    }

    ScriptedChannel& port = rig.port;
    port.reset(c.script, c.scriptSize);
    WireCheck& check = rig.check.emplace(c.file);
    port.watcher = &check;

    // A device path: the scripted channel opens nothing.
    const protocol::UploadResult result = rig.upload.run({"/dev/ttyFUZZ0", c.speed, {}, {}});
    check.ended(result, host.lines, port.isOpen());
    if (!check.violation().empty()) return check.violation();
    // The phases come in their order, each once, and the upload always ends.
    for (size_t i = 1; i < host.phases.size(); ++i)
        if (host.phases[i] <= host.phases[i - 1]) return "upload phases out of order";
    if (host.phases.empty() || host.phases.back() != protocol::UploadPhase::Ended)
        return "upload ended without its Ended phase";

    const uint64_t readBound = port.consumed() + kSilentReads + (port.flooding() ? kFloodReads : 0);
    if (port.reads() > readBound)
        return "upload took " + std::to_string(port.reads()) + " reads, bound " +
               std::to_string(readBound);
    if (port.sleptMs() > kFixedSleepMs + double(result.bytesSent))
        return "upload slept " + std::to_string(port.sleptMs()) + " ms";
    return "";
}

}  // namespace quillet::fuzz
