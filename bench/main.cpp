// quillet-bench: whole uploads against the simulated device on a
// pseudo-terminal, paced at each line rate; prints a table and writes JSON.
//
//   quillet-bench [--json PATH] [--runs N] [--only BAUD]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "bench/BenchCase.h"
#include "bench/Results.h"
#include "sim/Image.h"

namespace quillet::bench {
namespace {

constexpr uint32_t kImageBytes = 131072;  // a full 128 KiB image
constexpr uint32_t kBootSegment1 = 8192;  // boot updater; the rest is segment 2
constexpr uint32_t kSlowLine = 115200;

struct Options {
    std::string json = "bench/results.json";
    int runs = 3;       // per case above 115200; the slow line runs once
    uint32_t only = 0;  // 0: every rate
};

bool parse(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--json" && hasValue) {
            o.json = argv[++i];
        } else if (arg == "--runs" && hasValue) {
            o.runs = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--only" && hasValue) {
            o.only = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 10));
        } else {
            std::fprintf(stderr, "usage: quillet-bench [--json PATH] [--runs N] [--only BAUD]\n");
            return false;
        }
    }
    return true;
}

Row measure(const std::string& kind, const BenchCase& c, int runs) {
    std::vector<CaseResult> results;
    for (int i = 0; i < runs; ++i) {
        results.push_back(runCase(c));
        if (!results.back().ok) break;
    }
    // The run with the median measured time; a failed run is shown as it is.
    std::sort(results.begin(), results.end(), [](const CaseResult& a, const CaseResult& b) {
        if (a.ok != b.ok) return !a.ok;
        return a.figures.measuredSeconds < b.figures.measuredSeconds;
    });
    Row row{kind,
            c.baud,
            c.blockSize,
            static_cast<uint32_t>(c.image.size()),
            static_cast<int>(results.size()),
            results[results.size() / 2]};
    if (!results.front().ok) row.result = results.front();
    return row;
}

int run(const Options& o) {
    const std::vector<uint8_t> app = sim::makeAppImage(kImageBytes);
    const std::vector<uint8_t> boot =
        sim::makeBootImage(kBootSegment1, kImageBytes - 16 - kBootSegment1);
    std::vector<Row> rows;
    bool allOk = true;
    const auto add = [&](const std::string& kind, const BenchCase& c) {
        if (o.only && o.only != c.baud) return;
        rows.push_back(measure(kind, c, c.baud == kSlowLine ? 1 : o.runs));
        allOk = allOk && rows.back().result.ok;
        std::fprintf(stderr, "  %s %u baud, %u-byte blocks: %.3f s\n", kind.c_str(), c.baud,
                     c.blockSize, rows.back().result.figures.measuredSeconds);
    };
    for (const uint32_t baud : {115200u, 921600u, 4000000u}) {
        for (const uint16_t block : {64, 256, 4096}) add("app", {baud, block, app, false});
    }
    add("boot", {921600, 256, boot, true});

    std::cout << "\n";
    printTable(std::cout, rows);
    if (!writeJson(o.json, rows)) {
        std::fprintf(stderr, "cannot write %s\n", o.json.c_str());
        return 1;
    }
    std::cout << "\nwritten: " << o.json << "\n";
    return allOk ? 0 : 1;
}

}  // namespace
}  // namespace quillet::bench

int main(int argc, char** argv) {
    quillet::bench::Options o;
    if (!quillet::bench::parse(argc, argv, o)) return 2;
    return quillet::bench::run(o);
}
