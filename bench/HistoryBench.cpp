// quillet-history-bench: what the station's history view asks of the
// station's SQLite file with a million records in it: the count and one page
// of 100 (newest, the next, the middle, the oldest; the failed boards; one
// serial number; one day), each read as the view reads it.
//
// With --cli, then `quillet-cli --history` from a PostgreSQL server holding
// as many records (a cluster of its own, as the tests make it, filled through
// the tables the store itself creates): each format whole and one serial
// number, the wall and CPU seconds and the peak memory of each.
//
//   quillet-history-bench [--records N] [--json PATH] [--cli PATH-OF-QUILLET-CLI]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "records/BoardRecord.h"
#include "records/SqliteStore.h"
#include "records/StationDatabase.h"
#include "tests/support/PostgresServer.h"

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

// One whole run of a program, the lines of its output counted.
struct Run {
    std::string what;
    double seconds = -1, cpuSeconds = 0, peakMb = 0;
    long long lines = 0;
    bool ok = false;
};

// Its peak memory as GNU time gives it (a child of this program would count
// this program's memory in, from before its exec).
Run runProgram(const std::string& what, const std::string& scratch,
               const std::vector<std::string>& args) {
    Run run;
    run.what = what;
    const std::string peakFile = scratch + "/peak";
    std::vector<std::string> all = {"/usr/bin/time", "-f", "%M", "-o", peakFile};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (const auto& a : all) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int out[2];
    if (::pipe(out) != 0) return run;
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    ::posix_spawn_file_actions_addclose(&actions, out[0]);
    ::posix_spawn_file_actions_addclose(&actions, out[1]);
    const auto t0 = Clock::now();
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    char buf[65536];
    for (ssize_t n; spawned == 0 && (n = ::read(out[0], buf, sizeof buf)) > 0;)
        run.lines += std::count(buf, buf + n, '\n');
    ::close(out[0]);
    if (spawned != 0) return run;
    int status = 0;
    rusage usage{};
    if (::wait4(pid, &status, 0, &usage) != pid) return run;
    run.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    const auto secs = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    run.cpuSeconds = secs(usage.ru_utime) + secs(usage.ru_stime);
    std::ifstream peak(peakFile);
    long long kb = 0;
    if (!(peak >> kb)) return run;
    run.peakMb = static_cast<double>(kb) / 1024.0;
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

// A server of `records` boards (as board() makes them): one stored by the
// store itself (which makes its tables), the rest copied from it by the
// server, each with its own id, serial number, port and times.
bool fillServer(quillet::test::PostgresServer& pg, long long records) {
    std::string error;
    auto store = quillet::records::openServer(pg.url(), error, std::chrono::seconds(60));
    if (!store) {
        std::fprintf(stderr, "postgresql: %s\n", error.c_str());
        return false;
    }
    const Record first = board(0);
    try {
        store->add(first);
    } catch (const quillet::records::StoreError& e) {
        std::fprintf(stderr, "postgresql: %s\n", e.what());
        return false;
    }
    store.reset();
    // (psql takes the command in double quotes: the JSON's are chr(34) here.)
    const auto text = [](const std::string& s) {
        std::string out = "'";
        for (const char c : s) out += c == '"' ? std::string("' || chr(34) || '") : std::string(1, c);
        return out + "'";
    };
    // Board i's times, i * 7 minutes later, written as the records write them.
    const auto at = [](const std::string& shift) {
        const std::string t = "(((t.end_at + i * interval '7 minutes')" + shift + ") AT TIME ZONE 'UTC')";
        return "to_char(" + t + ", 'YYYY-MM-DD') || 'T' || to_char(" + t +
               ", 'HH24:MI:SS.MS') || 'Z'";
    };
    const std::string q = "chr(34)";
    const std::string id = "md5(i::text)::uuid::text";
    const std::string sql =
        "INSERT INTO quillet_records (id, station, operator, port, board, start_at, end_at,"
        " result, code, serial, image_sha256, record)"
        " SELECT " + id + ", t.station, t.operator, 'ttyUSB' || (i % 8), i / 8 + 1,"
        " t.start_at + i * interval '7 minutes', t.end_at + i * interval '7 minutes', t.result,"
        " t.code, 1000 + i / 2, t.image_sha256,"
        " replace(replace(replace(replace(replace(replace(t.record::text, " +
        text('"' + first.id + '"') + ", " + q + " || " + id + " || " + q + "), " +
        text('"' + first.end + '"') + ", " + q + " || " + at("") + " || " + q + "), " +
        text('"' + first.start + '"') + ", " + q + " || " + at(" - interval '9 seconds'") +
        " || " + q + "), " + text("\"serial\":1000,") + ", " + text("\"serial\":") +
        " || (1000 + i / 2) || ','), " + text("\"board\":1,") + ", " + text("\"board\":") +
        " || (i / 8 + 1) || ','), " + text("\"port\":\"ttyUSB0\"") + ", " +
        text("\"port\":\"ttyUSB") + " || (i % 8) || " + q + ")::json"
        " FROM quillet_records t, generate_series(1, " + std::to_string(records - 1) + ") i"
        " WHERE t.id = '" + first.id + "'";
    std::string out = pg.query(sql);
    if (out.rfind("ERROR", 0) == 0) {
        std::fprintf(stderr, "postgresql: %s\n", out.c_str());
        return false;
    }
    out = pg.query("VACUUM ANALYZE quillet_records");
    const std::string count = pg.query("SELECT count(*) FROM quillet_records");
    if (count != std::to_string(records)) {
        std::fprintf(stderr, "postgresql: %s records, not %lld\n", count.c_str(), records);
        return false;
    }
    return true;
}

// quillet-cli --history from the server: each format whole, one serial number.
std::vector<Run> serverHistory(const std::string& cli, long long records, const std::string& dir) {
    std::vector<Run> runs;
    quillet::test::PostgresServer pg;
    if (!pg.ready()) {
        std::fprintf(stderr, "postgresql: no server could be started (package postgresql)\n");
        return runs;
    }
    const auto t0 = Clock::now();
    if (!fillServer(pg, records)) return runs;
    std::printf("%lld records on the server in %.1f s\n", records,
                std::chrono::duration<double>(Clock::now() - t0).count());
    // The station's own file (quillet-cli's outbox) in the scratch folder.
    ::setenv("XDG_DATA_HOME", (dir + "/data").c_str(), 1);
    const std::string url = pg.url();
    for (const char* format : {"table", "csv", "json"})
        runs.push_back(runProgram(std::string("server: ") + format, dir,
                                  {cli, "--history", "--db", url, "--format", format}));
    runs.push_back(runProgram("server: one serial number", dir,
                              {cli, "--history", "--db", url, "--serial",
                               std::to_string(1000 + records / 4)}));
    return runs;
}

}  // namespace

int main(int argc, char** argv) {
    long long records = 1000000;
    std::string json = "bench/history.json";
    std::string cli;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string arg = argv[i];
        if (arg == "--records")
            records = std::max(1000LL, std::atoll(argv[i + 1]));
        else if (arg == "--json")
            json = argv[i + 1];
        else if (arg == "--cli")
            cli = argv[i + 1];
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
    std::vector<Run> runs;
    if (!cli.empty()) runs = serverHistory(cli, records, dir);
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
    out += "  ]";
    if (!runs.empty()) {
        out += ",\n  \"server\": {\"definitions\": \"quillet-cli --history from a PostgreSQL "
               "server of " + std::to_string(records) + " records, output thrown away: wall and "
               "CPU (user + system) seconds, peak resident MB\", \"cases\": [\n";
        for (size_t i = 0; i < runs.size(); ++i) {
            const Run& r = runs[i];
            std::printf("%-26s %8.3f s  cpu %6.3f s  %6.1f MB  %8lld lines%s\n", r.what.c_str(),
                        r.seconds, r.cpuSeconds, r.peakMb, r.lines, r.ok ? "" : "  (FAILED)");
            char row[240];
            std::snprintf(row, sizeof row,
                          "    {\"read\": \"%s\", \"s\": %.3f, \"cpu_s\": %.3f, \"peak_mb\": "
                          "%.1f, \"lines\": %lld, \"ok\": %s}%s\n",
                          r.what.c_str(), r.seconds, r.cpuSeconds, r.peakMb, r.lines,
                          r.ok ? "true" : "false", i + 1 < runs.size() ? "," : "");
            out += row;
        }
        out += "  ]}";
    }
    out += "\n}\n";
    std::ofstream(json) << out;
    bool ok = true;
    for (const Run& r : runs) ok = ok && r.ok;
    return ok && (cli.empty() || !runs.empty()) ? 0 : 1;
}
