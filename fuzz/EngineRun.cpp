#include "fuzz/EngineRun.h"

#include <sys/mman.h>
#include <unistd.h>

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

// The image file lives in memory: one anonymous file, rewritten when an
// input brings other bytes than the one before (mutations mostly change the
// device's script).
std::string writeImage(const std::vector<uint8_t>& bytes) {
    static const int fd = memfd_create("quillet-fuzz-image", MFD_CLOEXEC);
    static std::vector<uint8_t> written;
    static bool valid = false;
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    if (fd < 0) return "";
    if (valid && written == bytes) return path;
    valid = false;
    if (ftruncate(fd, 0) != 0) return "";
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = pwrite(fd, bytes.data() + done, bytes.size() - done, off_t(done));
        if (n <= 0) return "";
        done += size_t(n);
    }
    written = bytes;
    valid = true;
    return path;
}

// What every run uses again: the engine keeps its image buffer, the case its
// file, so that a run allocates and zeroes no large block of its own.
struct Rig {
    FuzzCase c;
    test::RecordingHost host;
    ScriptedChannel port;
    protocol::Upload upload{port, host, port};
    std::optional<WireCheck> check;
};

}  // namespace

std::string runEngine(const uint8_t* data, size_t size) {
    static Rig rig;
    FuzzCase& c = rig.c;
    if (!decodeCase(data, size, c)) return "";

    test::RecordingHost& host = rig.host;
    host.lines.clear();
    host.positions.clear();
    host.gaugeMax = 100;
    host.gaugePos = 0;
    host.file.reset();
    host.confirmations = 0;
    host.phases.clear();
    host.confirm = !c.decline;
    if (!c.cancel) {
        host.file = c.unreadable ? "/nonexistent/quillet-fuzz/image.cry" : writeImage(c.file);
        if (host.file->empty()) return "cannot write the image file";
    }

    ScriptedChannel& port = rig.port;
    port.reset(c.script, c.scriptSize);
    WireCheck& check = rig.check.emplace(c.file);
    port.watcher = &check;

    const protocol::UploadResult result = rig.upload.run({"/dev/ttyFUZZ0", c.speed, {}});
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
