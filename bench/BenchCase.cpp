#include "bench/BenchCase.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "bench/BenchHost.h"
#include "protocol/Upload.h"
#include "serial/SystemChannel.h"
#include "sim/Image.h"
#include "sim/PtySimulator.h"

namespace quillet::bench {

namespace {

constexpr uint32_t kSlowLine = 115200;
constexpr double kSlowLinePauseMs = 1;

// The image as a .cry file for the upload's file choice; removed at the end.
class ImageFile {
  public:
    explicit ImageFile(const std::vector<uint8_t>& bytes) {
        char name[] = "/tmp/quillet-bench-XXXXXX";
        const int fd = mkstemp(name);
        if (fd < 0) return;
        const bool written =
            ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
        ::close(fd);
        path_ = std::string(name) + ".cry";
        if (!written || std::rename(name, path_.c_str()) != 0) path_.clear();
    }
    ~ImageFile() {
        if (!path_.empty()) std::remove(path_.c_str());
    }
    ImageFile(const ImageFile&) = delete;
    ImageFile& operator=(const ImageFile&) = delete;
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

// A device that answers at once: only the host and the line take time. It
// powers on just as the host starts listening (after its 400 ms line settle)
// and repeats its ready marker slowly, so that a host thread held up by a
// busy machine cannot read a repeated 'Z' where it expects '$'.
sim::Scenario scenarioFor(const BenchCase& c) {
    sim::Scenario s;
    s.image = c.image;
    s.baud = c.baud;
    s.blockSize = c.blockSize;
    s.powerOnDelayMs = 450;
    s.readyIntervalMs = 1000;
    s.replyDelayMs = 0;
    s.statusDelayMs = 0;
    s.restartAckDelayMs = 50;
    s.bootParamReadyDelayMs = 50;
    return s;
}

std::string checkReceived(const sim::UploadSeen& seen, const std::vector<uint8_t>& image) {
    const sim::ImageLayout layout = sim::splitImage(image);
    if (seen.segments.size() != layout.segments.size()) return "segment count differs";
    for (size_t i = 0; i < layout.segments.size(); ++i) {
        if (seen.segments[i].data != layout.segments[i].data) return "segment data differs";
    }
    return {};
}

}  // namespace

CaseResult runCase(const BenchCase& c) {
    CaseResult result;
    ImageFile file(c.image);
    if (file.path().empty()) {
        result.failure = "cannot write the image file";
        return result;
    }
    sim::PtySimulator device(scenarioFor(c));
    device.start();

    BenchHost host(file.path());
    protocol::UploadResult upload;
    // The upload runs on a thread of its own so that RUSAGE_THREAD counts it
    // alone: the simulator has its thread, this one only waits.
    std::thread uploader([&] {
        serial::SystemChannel port;
        protocol::Upload engine(port, host);
        upload = engine.run({device.slavePath(), c.baud, {}, {}});
    });
    uploader.join();

    if (!upload.finished) {
        result.failure = host.lines().empty() ? "no log" : host.lines().back();
        return result;
    }
    if (!device.waitForUploads(1, std::chrono::seconds(5))) {
        result.failure = "device saw no final restart";
        return result;
    }
    const sim::HostSeen record = device.record();
    device.stop();
    const sim::UploadSeen& seen = record.uploads.front();
    result.failure = checkReceived(seen, c.image);
    result.ok = result.failure.empty();
    result.figures = figuresOf(seen, c.baud, c.baud == kSlowLine ? kSlowLinePauseMs : 0);
    result.cpuSeconds = host.transferCpuSeconds();
    result.hostWallSeconds = host.transferWallSeconds();
    return result;
}

}  // namespace quillet::bench
