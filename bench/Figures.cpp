/*
 * Walks the device's request record once, in order. A segment's time counts only once its
 * zero-length request is seen; the sums then become seconds at the given baud.
 */
#include "bench/Figures.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace quillet::bench {

namespace {

constexpr double kRequestBytes = 5;
constexpr double kBitsPerByte = 10;

// Nearest-rank percentile of sorted values.
double percentile(const std::vector<double>& sorted, double p) {
    if (sorted.empty()) return 0;
    // For p=50 over 7 values the rank is ceil(3.5)=4, the fourth value; the clamp turns p=0's rank
    // 0 into the first.
    const auto rank = static_cast<size_t>(std::ceil(p / 100 * sorted.size()));
    return sorted[std::clamp<size_t>(rank, 1, sorted.size()) - 1];
}

}  // namespace

Figures figuresOf(const sim::UploadSeen& upload, uint32_t baud, double pauseMsPerBlock) {
    // At 115200 this is 10000/115200 ≈ 0.0868 ms a byte.
    const double byteMs = kBitsPerByte * 1000 / baud;
    Figures f;
    std::vector<double> turnaround;
    double measuredMs = 0;
    double lineBytes = 0;
    double stretchMs = 0;
    double segmentStart = -1;
    for (const sim::RequestSeen& r : upload.requests) {
        // sentMs is the request's last byte, so the segment begins five bytes' line time earlier.
        if (segmentStart < 0) segmentStart = r.sentMs - kRequestBytes * byteMs;
        lineBytes += kRequestBytes + r.length;
        if (r.length == 0) {
            measuredMs += r.sentMs - segmentStart;
            segmentStart = -1;
            continue;
        }
        ++f.requests;
        f.dataBytes += r.length;
        if (r.answerMs) turnaround.push_back(*r.answerMs - r.sentMs);
        if (r.answerMs && r.completeMs) {
            // The answer's first byte lands at answerMs; the other length - 1 bytes need that much
            // line time, and any excess before completeMs is stretch.
            stretchMs += *r.completeMs - *r.answerMs - (r.length - 1) * byteMs;
        }
    }
    std::sort(turnaround.begin(), turnaround.end());
    f.measuredSeconds = measuredMs / 1000;
    f.lineSeconds = lineBytes * byteMs / 1000;
    f.stretchSeconds = std::max(stretchMs, 0.0) / 1000;  // rounding aside, never below 0
    f.limitSeconds = f.lineSeconds + f.requests * pauseMsPerBlock / 1000;
    f.turnaround = {percentile(turnaround, 50), percentile(turnaround, 99),
                    turnaround.empty() ? 0 : turnaround.back()};
    return f;
}

}  // namespace quillet::bench
