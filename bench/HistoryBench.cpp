// quillet-history-bench: what the station's history view asks of the
// station's SQLite file with a million records in it: the count and one page
// of 100 (newest, the next, the middle, the oldest; the failed boards; one
// serial number; one day), each read as the view reads it.
//
//   quillet-history-bench [--records N] [--json PATH]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "records/BoardRecord.h"
#include "records/SqliteStore.h"

namespace {

using Clock = std::chrono::steady_clock;
using quillet::records::HistoryFilter;
using quillet::records::HistoryPage;
using quillet::records::Record;

const auto kFirst = std::chrono::system_clock::time_point(std::chrono::seconds(1796000000));

// Board `i`: seven minutes after the one before; every tenth failed; each
// serial number on two boards.
Record board(long long i) {
    const auto end = kFirst + std::chrono::minutes(7 * i);
    const bool failed = i % 10 == 3;
    quillet::records::Json report = {
        {"port", "ttyUSB" + std::to_string(i % 8)},
        {"board", i / 8 + 1},
        {"start", quillet::records::utcTimestamp(end - std::chrono::seconds(9))},
        {"end", quillet::records::utcTimestamp(end)},
        {"seconds", 9.25},
        {"result", failed ? "failed" : "finished"},
        {"code", failed ? 8 : 0},
        {"serial", 1000 + i / 2},
        {"boot_version", "QBL 2.4.1"},
        {"old_application", "Demo Application"},
        {"new_application", failed ? "" : "New Application"},
        {"image", "update.cry"},
        {"image_size", 131072},
        {"image_sha256", "76cf519e7221d0d9da785ca1ad704f36b4648db7d9a2379a03b2498bbd56ee4f"},
        {"program", "quillet 0.0.1.2"}};
    return quillet::records::makeRecord(report, "bench", "ann");
}

struct Figure {
    std::string what;
    double ms = 0;
    size_t rows = 0;
};

// The view's read: the count, then the page (a page in the older half
// counted from the oldest).
Figure read(quillet::records::SqliteStore& store, const std::string& what, const HistoryFilter& f,
            long long offset, bool fromEnd = false) {
    const auto t0 = Clock::now();
    const long long total = store.count(f);
    if (fromEnd) offset = std::max(0LL, (total - 1) / 100 * 100);
    HistoryPage page{offset, 100, false};
    if (offset > total / 2) {
        const long long end = std::min(total, offset + 100);
        page = {total - end, std::max(0LL, end - offset), true};
    }
    size_t rows = 0;
    store.forPageText(f, page, [&rows](const std::string&) { ++rows; });
    return {what, std::chrono::duration<double, std::milli>(Clock::now() - t0).count(), rows};
}

}  // namespace

int main(int argc, char** argv) {
    long long records = 1000000;
    std::string json = "bench/history.json";
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string arg = argv[i];
        if (arg == "--records")
            records = std::max(1000LL, std::atoll(argv[i + 1]));
        else if (arg == "--json")
            json = argv[i + 1];
    }
    char name[] = "/tmp/quillet-history-bench-XXXXXX";
    if (!::mkdtemp(name)) return 1;
    const std::string dir = name;
    std::vector<Figure> figures;
    {
        const auto t0 = Clock::now();
        {
            quillet::records::SqliteStore store(dir + "/records.sqlite");
            constexpr long long kChunk = 50000;
            for (long long done = 0; done < records; done += kChunk) {
                std::vector<Record> chunk;
                for (long long i = done; i < std::min(records, done + kChunk); ++i)
                    chunk.push_back(board(i));
                store.addAll(chunk);
            }
        }
        const double storedS = std::chrono::duration<double>(Clock::now() - t0).count();
        std::printf("%lld records stored in %.1f s\n", records, storedS);

        const auto t1 = Clock::now();
        quillet::records::SqliteStore store(dir + "/records.sqlite");
        Figure open = read(store, "open: the newest page", {}, 0);
        open.ms = std::chrono::duration<double, std::milli>(Clock::now() - t1).count();
        figures.push_back(open);
        figures.push_back(read(store, "the next page", {}, 100));
        figures.push_back(read(store, "the middle page", {}, records / 200 * 100));
        figures.push_back(read(store, "the oldest page", {}, 0, true));
        HistoryFilter failed;
        failed.result = "failed";
        figures.push_back(read(store, "failed: the newest page", failed, 0));
        figures.push_back(read(store, "failed: the oldest page", failed, 0, true));
        HistoryFilter serial;
        serial.serial = 1000 + records / 4;
        figures.push_back(read(store, "one serial number", serial, 0));
        HistoryFilter day;
        day.since = quillet::records::utcTimestamp(kFirst + std::chrono::hours(24 * 1000));
        day.until = quillet::records::utcTimestamp(kFirst + std::chrono::hours(24 * 1001));
        figures.push_back(read(store, "one day", day, 0));
    }
    std::filesystem::remove_all(dir);

    std::string out =
        "{\n  \"definitions\": {\"ms\": \"the count and one page of 100 of a "
        "history of " +
        std::to_string(records) + " records (open: the file opened too)\"},\n  \"cases\": [\n";
    for (size_t i = 0; i < figures.size(); ++i) {
        const Figure& f = figures[i];
        std::printf("%-26s %8.1f ms %4zu rows\n", f.what.c_str(), f.ms, f.rows);
        char row[200];
        std::snprintf(row, sizeof row, "    {\"read\": \"%s\", \"ms\": %.1f, \"rows\": %zu}%s\n",
                      f.what.c_str(), f.ms, f.rows, i + 1 < figures.size() ? "," : "");
        out += row;
    }
    out += "  ]\n}\n";
    std::ofstream(json) << out;
    return 0;
}
