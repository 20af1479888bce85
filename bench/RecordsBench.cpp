// quillet-records-bench: what recording costs a board. Each commit is the
// one a board pays before its outcome line (the station's board log, with the
// record of a finished board): into the station's SQLite file, and with a PostgreSQL
// server (a cluster of its own in a temporary folder, as the tests make it),
// where the board pays the station's commit and the sending thread the rest.
//
// Then many ports ending together: each board's wait for its own record when
// 64 port threads commit at the same moment (their records share a transaction),
// 60 times; and, to compare, the same 64 each in a transaction of its own.
//
//   quillet-records-bench [--boards N] [--json PATH] [--dir FOLDER]
//   quillet-records-bench --make-history FILE --records N
//       (a station file of N records for bench/history.sh)
#include <algorithm>
#include <barrier>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "records/SqliteStore.h"
#include "station/BoardLog.h"
#include "tests/support/PostgresServer.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Figure {
    std::string store;
    int boards = 0;
    double medianMs = 0, p99Ms = 0, maxMs = 0;
    double serverSeconds = -1;  // PostgreSQL: the last record on the server, from the first commit
};

const quillet::records::ImageInfo kImage{
    "update.cry", 131072, "76cf519e7221d0d9da785ca1ad704f36b4648db7d9a2379a03b2498bbd56ee4f",
    false};

quillet::records::BoardRecord boardRecord(int board) {
    quillet::records::BoardRecord r;
    r.port = "ttyUSB" + std::to_string(board % 64);
    r.board = board;
    r.result = "finished";
    r.facts.connected = true;
    r.facts.connectedAt = std::chrono::system_clock::now();
    r.facts.serialNumber = 1000 + board;
    r.facts.bootVersion = "QBL 2.4.1";
    r.facts.oldApplication = "Demo Application";
    r.facts.newApplication = "New Application";
    r.endedAt = r.facts.connectedAt + std::chrono::milliseconds(468);
    r.seconds = 0.468;
    return r;
}

bool measure(const std::string& store, const std::string& url, int boards, Figure& f,
             const std::function<bool()>& allOnServer = {}) {
    quillet::station::BoardLogConfig config;
    config.url = url;
    config.station = "bench";
    config.program = "quillet-cli 0.0.1.2";
    config.flagDuplicates = true;
    std::string error;
    auto db = quillet::station::BoardLog::open(config, error);
    if (!db) {
        std::fprintf(stderr, "%s: %s\n", store.c_str(), error.c_str());
        return false;
    }
    db->setMessages([](const std::string& t) { std::fprintf(stderr, "  (%s)\n", t.c_str()); });
    std::vector<double> ms;
    const auto first = Clock::now();
    for (int i = 0; i < boards; ++i) {
        const quillet::records::BoardRecord board = boardRecord(i);
        const auto t0 = Clock::now();
        db->commit(board, kImage);
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    if (allOnServer) {
        while (!allOnServer() && Clock::now() - first < std::chrono::seconds(60))
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        f.serverSeconds = std::chrono::duration<double>(Clock::now() - first).count();
    }
    db->finish();
    if (db->failed()) return false;
    std::sort(ms.begin(), ms.end());
    f.store = store;
    f.boards = boards;
    f.medianMs = ms[ms.size() / 2];
    f.p99Ms = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
    f.maxMs = ms.back();
    return true;
}

// `ports` threads end a board at the same moment, `rounds` times: what each
// waits for its record.
bool together(const std::string& store, const std::string& url, int ports, int rounds,
              Figure& f, bool oneAtATime = false) {
    quillet::station::BoardLogConfig config;
    config.url = url;
    config.station = "bench";
    config.program = "quillet-cli 0.0.1.2";
    config.flagDuplicates = true;
    std::string error;
    auto db = quillet::station::BoardLog::open(config, error);
    if (!db) {
        std::fprintf(stderr, "%s: %s\n", store.c_str(), error.c_str());
        return false;
    }
    // As a board log that commits each record in a transaction of its own,
    // one at a time, on the port's thread would.
    std::unique_ptr<quillet::records::SqliteStore> alone;
    std::mutex aloneMutex;
    if (oneAtATime) alone = std::make_unique<quillet::records::SqliteStore>(url + ".alone");
    std::vector<std::vector<double>> waits(static_cast<size_t>(ports));
    std::barrier start(ports);
    std::vector<std::thread> threads;
    for (int p = 0; p < ports; ++p)
        threads.emplace_back([&, p] {
            for (int r = 0; r < rounds; ++r) {
                quillet::records::BoardRecord board = boardRecord(r * ports + p);
                start.arrive_and_wait();
                const auto t0 = Clock::now();
                if (alone) {
                    std::lock_guard lock(aloneMutex);
                    alone->add(quillet::records::boardRecordOf(board, kImage, "quillet-cli",
                                                               "bench", ""));
                } else {
                    db->commit(board, kImage);
                }
                waits[static_cast<size_t>(p)].push_back(
                    std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
            }
        });
    for (auto& t : threads) t.join();
    db->finish();
    if (db->failed()) return false;
    std::vector<double> ms;
    for (const auto& w : waits) ms.insert(ms.end(), w.begin(), w.end());
    std::sort(ms.begin(), ms.end());
    f.store = store;
    f.boards = static_cast<int>(ms.size());
    f.medianMs = ms[ms.size() / 2];
    f.p99Ms = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
    f.maxMs = ms.back();
    f.serverSeconds = -1;
    return true;
}

// A station file of `count` records, as many boards on 64 ports would leave.
int makeHistory(const std::string& path, long long count) {
    quillet::records::SqliteStore store(path);
    std::vector<quillet::records::Record> batch;
    for (long long i = 0; i < count; ++i) {
        quillet::records::BoardRecord board = boardRecord(static_cast<int>(i));
        board.endedAt = std::chrono::system_clock::time_point{} + std::chrono::hours(500000) +
                        std::chrono::milliseconds(i * 250);
        batch.push_back(quillet::records::boardRecordOf(board, kImage, "quillet-cli 0.0.1.2",
                                                        "line-2", "Ann Smith"));
        if (batch.size() == 10000 || i + 1 == count) {
            store.addAll(batch);
            batch.clear();
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    int boards = 300;
    std::string json = "bench/records.json";
    std::string where = "/tmp";
    std::string history;
    long long count = 1000000;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string arg = argv[i];
        if (arg == "--boards")
            boards = std::max(10, std::atoi(argv[i + 1]));
        else if (arg == "--json")
            json = argv[i + 1];
        else if (arg == "--dir")
            where = argv[i + 1];
        else if (arg == "--make-history")
            history = argv[i + 1];
        else if (arg == "--records")
            count = std::atoll(argv[i + 1]);
    }
    if (!history.empty()) return makeHistory(history, count);
    std::string pattern = where + "/quillet-records-bench-XXXXXX";
    if (!::mkdtemp(pattern.data())) return 1;
    const std::string dir = pattern;
    ::setenv("XDG_DATA_HOME", (dir + "/data").c_str(), 1);
    std::vector<Figure> figures;
    Figure f;
    if (measure("sqlite", dir + "/records.sqlite", boards, f)) figures.push_back(f);
    constexpr int kPorts = 64;
    // Enough rounds for the write-ahead log to pass its checkpoint limit
    // (about 100 commits of 64 records) and a p99 that is not one round's.
    if (together("sqlite, 64 ports ending together", dir + "/together.sqlite", kPorts,
                 std::max(60, boards / kPorts), f))
        figures.push_back(f);
    if (together("sqlite, 64 together, one at a time", dir + "/alone.sqlite", kPorts,
                 std::max(5, boards / kPorts), f, /*oneAtATime=*/true))
        figures.push_back(f);
    {
        quillet::test::PostgresServer pg;
        if (!pg.ready()) {
            std::fprintf(stderr, "postgresql: no server could be started (package postgresql)\n");
        } else {
            const std::string want = std::to_string(boards);
            auto all = [&pg, &want] {
                return pg.query("SELECT count(*) FROM quillet_records") == want;
            };
            if (measure("postgresql", pg.url(), boards, f, all)) figures.push_back(f);
        }
    }
    std::filesystem::remove_all(dir);

    std::printf("%-34s %6s %10s %10s %10s %16s\n", "store", "boards", "median ms", "p99 ms",
                "max ms", "all on server s");
    std::string out =
        "{\n  \"definitions\": {\"ms\": \"what one board waits for its record before its "
        "outcome line (the station's board log)\", \"server_s\": \"first commit to the last "
        "record on the server\", \"where\": \"" +
        where + "\"},\n  \"cases\": [\n";
    for (size_t i = 0; i < figures.size(); ++i) {
        const Figure& g = figures[i];
        std::printf("%-34s %6d %10.3f %10.3f %10.3f %16s\n", g.store.c_str(), g.boards, g.medianMs,
                    g.p99Ms, g.maxMs,
                    g.serverSeconds < 0 ? "-" : std::to_string(g.serverSeconds).c_str());
        char row[256];
        std::snprintf(row, sizeof row,
                      "    {\"store\": \"%s\", \"boards\": %d, \"median_ms\": %.3f, \"p99_ms\": "
                      "%.3f, \"max_ms\": %.3f, \"server_s\": %.3f}%s\n",
                      g.store.c_str(), g.boards, g.medianMs, g.p99Ms, g.maxMs, g.serverSeconds,
                      i + 1 < figures.size() ? "," : "");
        out += row;
    }
    out += "  ]\n}\n";
    std::ofstream(json) << out;
    return figures.size() == 4 ? 0 : 1;
}
