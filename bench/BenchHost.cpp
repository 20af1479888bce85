/*
 * Times the transfer as the upload's own thread sees it: chooseImage marks the start, and the
 * first setGaugePos that reaches the maximum from setGaugeMax marks the end, once. Both durations
 * read 0 until that end is marked, so a run that never fills the gauge reports nothing.
 */
#include "bench/BenchHost.h"

#include <sys/resource.h>

namespace quillet::bench {

double threadCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    // tv_usec counts microseconds, so 500000 adds 0.5 s.
    const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    return seconds(u.ru_utime) + seconds(u.ru_stime);
}

void BenchHost::mark(std::chrono::steady_clock::time_point& wall, double& cpu) {
    cpu = threadCpuSeconds();
    wall = std::chrono::steady_clock::now();
}

std::optional<protocol::ChosenImage> BenchHost::chooseImage() {
    mark(startWall_, startCpu_);
    started_ = true;
    return protocol::ChosenImage::load(file_);
}

void BenchHost::setGaugePos(int pos) {
    // Blocks set the gauge below its maximum; the last segment's status sets it full.
    if (started_ && !ended_ && pos == gaugeMax_) {
        mark(endWall_, endCpu_);
        ended_ = true;
    }
}

void BenchHost::poruka(const std::string& line) {
    lines_.push_back(line);
}

double BenchHost::transferWallSeconds() const {
    return ended_ ? std::chrono::duration<double>(endWall_ - startWall_).count() : 0;
}

double BenchHost::transferCpuSeconds() const {
    return ended_ ? endCpu_ - startCpu_ : 0;
}

}  // namespace quillet::bench
