/*
 * Turns benchmark rows into a fixed-width terminal table and a JSON file. Both outputs read the
 * same Row fields and the two derived ratios, efficiency() and cpuShare(), which return 0 instead
 * of dividing by a time that is zero or negative. All number formatting goes through one
 * printf-style helper with a 256-byte buffer, so any single formatted piece longer than 255
 * characters is cut short. The JSON opens with a fixed "definitions" object that explains each
 * quantity, followed by one object per row in the order given.
 */
#include "bench/Results.h"

#include <cstdio>
#include <fstream>

namespace quillet::bench {

namespace {

// snprintf writes into a stack buffer, truncates anything past 255 characters and always
// null-terminates, so a long kind or failure text is cut rather than overrunning. The variadic
// values are not type-checked, so each pattern's conversions must match the argument types passed
// to it.
std::string format(const char* pattern, auto... values) {
    char text[256];
    std::snprintf(text, sizeof text, pattern, values...);
    return text;
}

}  // namespace

// Ratio of the theoretical limit to the measured time: a limit of 1.0 s over a measured 1.25 s
// gives 0.8. A run with no measured time reports 0.
double Row::efficiency() const {
    const double measured = result.figures.measuredSeconds;
    return measured > 0 ? result.figures.limitSeconds / measured : 0;
}

// The fraction of the upload thread's wall time spent on the CPU; printTable multiplies it by 100
// for the cpu% column.
double Row::cpuShare() const {
    return result.hostWallSeconds > 0 ? result.cpuSeconds / result.hostWallSeconds : 0;
}

void printTable(std::ostream& out, const std::vector<Row>& rows) {
    // The header widths match the row pattern column for column. The trailing empty string fills
    // the last, unpadded column, where a row shows its failure text.
    out << format("%-5s %8s %6s %7s %6s %9s %9s %9s %6s %8s %8s %8s %8s %8s %6s  %s\n", "image",
                  "baud", "block", "bytes", "reqs", "meas s", "line s", "limit s", "eff", "stretch",
                  "ta med", "ta p99", "ta max", "cpu s", "cpu%", "");
    for (const Row& r : rows) {
        const Figures& f = r.result.figures;
        // The failure string is a temporary, and its c_str() stays valid until the end of this
        // full expression, which includes the format call.
        out << format(
            "%-5s %8u %6u %7u %6u %9.3f %9.3f %9.3f %6.3f %8.3f %8.3f %8.3f %8.3f %8.4f %6.2f  "
            "%s\n",
            r.kind.c_str(), r.baud, r.blockSize, r.imageBytes, f.requests, f.measuredSeconds,
            f.lineSeconds, f.limitSeconds, r.efficiency(), f.stretchSeconds, f.turnaround.median,
            f.turnaround.p99, f.turnaround.max, r.result.cpuSeconds, 100 * r.cpuShare(),
            r.result.ok ? "" : ("FAILED: " + r.result.failure).c_str());
    }
}

bool writeJson(const std::string& path, const std::vector<Row>& rows) {
    std::ofstream out(path);
    if (!out) return false;
    out << "{\n  \"definitions\": {\n"
        << "    \"measured_s\": \"per segment, first data request's start on the line to the "
           "closing zero-length request's end, summed\",\n"
        << "    \"line_s\": \"(5 bytes per request, closing ones included, + data bytes) x 10 "
           "bits / baud\",\n"
        << "    \"limit_s\": \"line_s + 1 ms per block at 115200 (the demanded pause)\",\n"
        << "    \"efficiency\": \"limit_s / measured_s\",\n"
        << "    \"stretch_s\": \"sum over answers of (last byte in - first byte in) - their "
           "own line time\",\n"
        << "    \"turnaround_ms\": \"answerMs - sentMs per request, as the simulated device "
           "sees it (contains one byte time)\",\n"
        << "    \"cpu_s\": \"getrusage(RUSAGE_THREAD) of the upload thread over the transfer\",\n"
        << "    \"cpu_share\": \"cpu_s / the upload thread's wall time over the same span\"\n"
        << "  },\n  \"cases\": [\n";
    // Commas go only between case objects: the last row, where i + 1 equals rows.size(), gets an
    // empty suffix, so no trailing comma follows it.
    for (size_t i = 0; i < rows.size(); ++i) {
        const Row& r = rows[i];
        const Figures& f = r.result.figures;
        // dataBytes is cast to unsigned long long so that it matches %llu whatever its declared
        // width.
        out << format("    {\"image\": \"%s\", \"baud\": %u, \"block\": %u, \"image_bytes\": %u, ",
                      r.kind.c_str(), r.baud, r.blockSize, r.imageBytes)
            << format("\"runs\": %d, \"ok\": %s, \"requests\": %u, \"data_bytes\": %llu, ", r.runs,
                      r.result.ok ? "true" : "false", f.requests,
                      static_cast<unsigned long long>(f.dataBytes))
            << format("\"measured_s\": %.6f, \"line_s\": %.6f, \"limit_s\": %.6f, ",
                      f.measuredSeconds, f.lineSeconds, f.limitSeconds)
            << format("\"efficiency\": %.4f, \"stretch_s\": %.6f, ", r.efficiency(),
                      f.stretchSeconds)
            << format("\"turnaround_ms\": {\"median\": %.4f, \"p99\": %.4f, \"max\": %.4f}, ",
                      f.turnaround.median, f.turnaround.p99, f.turnaround.max)
            << format("\"cpu_s\": %.6f, \"host_wall_s\": %.6f, \"cpu_share\": %.5f}%s\n",
                      r.result.cpuSeconds, r.result.hostWallSeconds, r.cpuShare(),
                      i + 1 < rows.size() ? "," : "");
    }
    out << "  ]\n}\n";
    // The stream's error state builds up across all the writes above, so this one check covers
    // each of them.
    return static_cast<bool>(out);
}

}  // namespace quillet::bench
