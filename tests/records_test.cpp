// The station's records with processes: programs opening one file at once, a
// PostgreSQL server the test starts itself, and quillet-cli recording real
// uploads into simulated devices on pseudo-terminals, then showing them with
// --history. The pure pieces are in records_unit_test.cpp.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <thread>

#include "records/Outbox.h"
#include "records/PostgresStore.h"
#include "records/SqliteStore.h"
#include "sim/Image.h"
#include "sim/PtySimulator.h"
#include "support/CliProcess.h"
#include "support/PostgresServer.h"
#include "support/SampleRecord.h"
#include "support/TempFile.h"

namespace quillet::records {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;
using test::Cli;
using test::contains;
using test::linesOf;
using test::readText;
using test::sampleRecord;
using test::TempDir;

void sql(sqlite3* db, const char* text) {
    char* error = nullptr;
    ASSERT_EQ(sqlite3_exec(db, text, nullptr, nullptr, &error), SQLITE_OK) << error;
}

// The one server of this program's tests, made when a test first needs it.
test::PostgresServer& server() {
    static test::PostgresServer s;
    return s;
}

// Stations started at the same moment on a new file (two quillet-cli, or the
// tests run side by side) all open it: none is told the database is locked.
TEST(RecordStore, ProgramsOpeningANewFileAtOnceAllGetIt) {
    TempDir dir;
    constexpr int kFiles = 40, kPrograms = 3;
    int refused = 0;
    for (int f = 0; f < kFiles; ++f) {
        const std::string path = dir / ("station-" + std::to_string(f) + ".sqlite");
        // All start together: each waits for the end of the same pipe.
        int go[2];
        ASSERT_EQ(::pipe(go), 0);
        std::vector<pid_t> programs;
        for (int p = 0; p < kPrograms; ++p) {
            const pid_t pid = ::fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                ::close(go[1]);
                char byte;
                while (::read(go[0], &byte, 1) > 0) {
                }
                try {
                    SqliteStore store(path);
                    store.add(sampleRecord(1000 + p), /*forServer=*/false);
                    ::_exit(0);
                } catch (const StoreError& e) {
                    std::fprintf(stderr, "%s\n", e.what());
                    ::_exit(1);
                }
            }
            programs.push_back(pid);
        }
        ::close(go[0]);
        ::close(go[1]);
        for (const pid_t pid : programs) {
            int status = 0;
            ASSERT_EQ(::waitpid(pid, &status, 0), pid);
            refused += !(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
        if (refused == 0) {
            EXPECT_EQ(SqliteStore(path).find({}).size(), size_t{kPrograms});
        }
    }
    EXPECT_EQ(refused, 0);
}

// The server keeps one record per id, whatever is sent again; records that
// wait while it is down arrive once each when it is back.
TEST(RecordStore, TheOutboxSendsEachWaitingRecordOnce) {
    auto& pg = server();
    ASSERT_TRUE(pg.ready()) << readText(pg.log());
    TempDir dir;
    SqliteStore station(dir / "records.sqlite");
    PostgresStore remote(pg.url());
    std::vector<std::string> notes;
    const Record first = sampleRecord(1, "ttyOUTBOX");
    remote.add(first);
    remote.add(first);
    EXPECT_EQ(pg.query("SELECT count(*) FROM quillet_records WHERE port = 'ttyOUTBOX'"), "1");

    ASSERT_TRUE(pg.stop());
    {
        Outbox outbox(station, remote, [&notes](const std::string& n) { notes.push_back(n); });
        outbox.add(sampleRecord(2, "ttyOUTBOX"));
        outbox.add(sampleRecord(3, "ttyOUTBOX"));
        EXPECT_THROW(outbox.sendWaiting(), StoreError);
        outbox.finish();
        EXPECT_EQ(outbox.waitingCount(), 2u);
    }
    ASSERT_FALSE(notes.empty());
    EXPECT_TRUE(contains(notes[0], "cannot send records")) << notes[0];
    EXPECT_TRUE(contains(notes[0], "waiting in the station database")) << notes[0];
    ASSERT_TRUE(pg.start());
    // A record the server took while the station did not learn it (cut
    // between the two commits) is sent again and changes nothing.
    remote.add(station.waiting(1).at(0));
    Outbox outbox(station, remote);
    EXPECT_EQ(outbox.sendWaiting(), 2u);
    EXPECT_EQ(outbox.waitingCount(), 0u);
    EXPECT_EQ(outbox.sendWaiting(), 0u);
    EXPECT_EQ(pg.query("SELECT count(*), count(DISTINCT id), string_agg(serial::text, ',' ORDER BY "
                       "serial) FROM quillet_records WHERE port = 'ttyOUTBOX'"),
              "3|3|1,2,3");
    // The record comes back as it was sent, its fields in their order.
    HistoryFilter f;
    f.port = "ttyOUTBOX";
    f.serial = 2;
    const auto found = remote.find(f);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(recordText(found[0]), recordText(station.find(f).at(0)));
}

// A history's page in both stores: the newest of what the filter lets
// through (serial, port, day, result), skipping as asked; the count agrees.
TEST(RecordStore, APageIsTheNewestOfWhatTheFilterLetsThrough) {
    auto& pg = server();
    ASSERT_TRUE(pg.ready()) << readText(pg.log());
    TempDir dir;
    SqliteStore station(dir / "records.sqlite");
    PostgresStore remote(pg.url());
    // 30 boards over three days, every fifth failed, seven serial numbers;
    // stored out of time order.
    std::vector<Record> all;
    for (int i = 0; i < 30; ++i) {
        const int k = (i * 7) % 30;
        Record r = sampleRecord(100 + k % 7, "ttyPAGE");
        char end[40];
        std::snprintf(end, sizeof end, "2026-12-%02dT23:59:%02d.000Z", 11 + k % 3, k);
        r.end = end;
        r.result = k % 5 == 0 ? "failed" : "finished";
        // Every field a typed read has to carry, null or not.
        if (k % 4 == 1) {
            r.location = "pci-0000:00:14.0-usb-0:2:1.0 \"é\"";
            r.bootImage = true;
            r.updaterVersion = "QBU 1.0.0";  // the new boot version null
            r.duplicateSerial = {"ttyA", "tty,B"};
            r.operatorName.reset();
            r.serial.reset();
            r.seconds = 1234.567;
            r.code = 2304 + 255;
        }
        if (k % 4 == 2) r.oldApplication = "line\ttab";
        all.push_back(r);
    }
    std::map<std::string, Json> byId;
    for (const auto& r : all) byId[r.id] = r.json();
    station.addAll(all);
    remote.addAll(all);
    const auto expected = [&all](const HistoryFilter& f, long long offset, long long limit,
                                 bool oldestFirst) {
        std::vector<Record> in;
        for (const auto& r : all)
            if ((!f.serial || r.serial.value_or(-1) == *f.serial) &&
                (!f.since || r.end >= *f.since) && (!f.until || r.end < *f.until) &&
                (!f.result || r.result == *f.result))
                in.push_back(r);
        std::sort(in.begin(), in.end(), [oldestFirst](const Record& a, const Record& b) {
            return oldestFirst ? a.end < b.end : a.end > b.end;
        });
        std::vector<std::string> ids;
        for (long long i = offset; i < std::min<long long>(offset + limit, in.size()); ++i)
            ids.push_back(in[i].id);
        return std::make_pair(ids, static_cast<long long>(in.size()));
    };
    HistoryFilter everything, failed, oneDay, failedOnADay, serial, none;
    everything.port = failed.port = oneDay.port = failedOnADay.port = serial.port = none.port =
        "ttyPAGE";
    failed.result = failedOnADay.result = "failed";
    oneDay.since = failedOnADay.since = "2026-12-12T00:00:00.000Z";
    oneDay.until = failedOnADay.until = "2026-12-13T00:00:00.000Z";
    serial.serial = 103;
    none.result = "cut";
    const struct {
        const char* name;
        HistoryFilter filter;
        long long offset, limit;
        bool oldestFirst = false;
    } cases[] = {
        {"first page", everything, 0, 10},
        {"middle page", everything, 10, 10},
        {"last, short", everything, 25, 10},
        {"past the end", everything, 40, 10},
        {"failed", failed, 0, 4},
        {"one day", oneDay, 3, 100},
        {"failed on a day", failedOnADay, 0, 100},
        {"a serial", serial, 1, 2},
        {"none", none, 0, 10},
        {"oldest page", everything, 0, 10, true},
        {"failed, from the oldest", failed, 2, 3, true},
        {"a serial, from the oldest", serial, 0, 100, true},
    };
    for (RecordStore* store :
         {static_cast<RecordStore*>(&station), static_cast<RecordStore*>(&remote)}) {
        for (const auto& c : cases) {
            const auto [ids, total] = expected(c.filter, c.offset, c.limit, c.oldestFirst);
            std::vector<std::string> got;
            const HistoryPage page{c.offset, c.limit, c.oldestFirst};
            store->forPageText(c.filter, page, [&got](const std::string& text) {
                got.push_back(recordFromText(text).id);
            });
            EXPECT_EQ(got, ids) << store->where() << ": " << c.name;
            EXPECT_EQ(store->count(c.filter), total) << store->where() << ": " << c.name;
            // The same page read as records, each field as it was kept.
            std::vector<std::string> typed;
            store->forPage(c.filter, page, [&](const Record& r) {
                typed.push_back(r.id);
                EXPECT_EQ(r.json(), byId[r.id]) << store->where() << ": " << c.name;
            });
            EXPECT_EQ(typed, ids) << store->where() << ": " << c.name;
        }
    }
    // The whole history (the export) takes the same filter, oldest first.
    std::vector<std::string> exported;
    station.forEachText(failedOnADay, [&exported](const std::string& text) {
        exported.push_back(recordFromText(text).id);
    });
    EXPECT_EQ(exported, expected(failedOnADay, 0, 100, true).first);
    // Table and CSV read records, field by field, oldest first, from both.
    for (RecordStore* store :
         {static_cast<RecordStore*>(&station), static_cast<RecordStore*>(&remote)}) {
        std::vector<std::string> ids;
        store->forEach(everything, [&](const Record& r) {
            ids.push_back(r.id);
            EXPECT_EQ(r.json(), byId[r.id]) << store->where();
        });
        EXPECT_EQ(ids, expected(everything, 0, 100, true).first) << store->where();
    }
}

// quillet-cli against simulated devices.
class CliRecords : public ::testing::Test {
  protected:
    void SetUp() override {
        ::setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
        ::setenv("QUILLET_PORT_DIR", (dir_ / "ports").c_str(), 1);
        ::unsetenv("QUILLET_DB");
    }
    void TearDown() override { ::unsetenv("XDG_DATA_HOME"); }

    std::unique_ptr<sim::PtySimulator> device(uint32_t serial, bool powerOnAgain = false,
                                              const std::string& appName = "Demo Application") {
        sim::Scenario s;
        s.image = image_;
        s.powerOnDelayMs = powerOnAgain ? 1000 : 200;
        s.readyCount = 1;
        s.powerOnAgain = powerOnAgain;
        s.serial = {static_cast<uint8_t>(serial), static_cast<uint8_t>(serial >> 8),
                    static_cast<uint8_t>(serial >> 16), static_cast<uint8_t>(serial >> 24)};
        s.appName = appName;
        auto d = std::make_unique<sim::PtySimulator>(s);
        d->start();
        return d;
    }
    // One board on a device of its own; the program's exit status.
    int board(uint32_t serial, std::vector<std::string> extra, std::string* err = nullptr,
              const std::string& portName = "") {
        auto d = device(serial);
        if (!portName.empty()) d->publish(portName);
        std::vector<std::string> args = {"--port", portName.empty() ? d->slavePath() : portName,
                                         "--file", file_.path(),
                                         "--baud", "921600"};
        args.insert(args.end(), extra.begin(), extra.end());
        Cli cli(args);
        const int status = cli.wait();
        if (err) *err = cli.err();
        EXPECT_EQ(d->uploadsCompleted(), 1) << cli.err();
        return status;
    }
    std::string defaultFile() const { return dir_ / "data/quillet/records.sqlite"; }

    TempDir dir_;
    Bytes image_ = sim::makeAppImage(6000, 5);
    test::TempFile file_{image_};
};

std::string hostName() {
    char name[HOST_NAME_MAX + 1] = {};
    ::gethostname(name, sizeof name - 1);
    return name;
}

// With no option at all each board lands in the station's default file, its
// record the --report line plus id, station and operator; --history shows
// them in each format and filter.
TEST_F(CliRecords, TheDefaultFileKeepsEveryBoardAndHistoryShowsThem) {
    test::TempFile report({}, ".jsonl");
    ASSERT_EQ(board(305419896, {"--report", report.path()}), 0);
    const std::string yesterday = [] {
        std::time_t t = std::time(nullptr) - 24 * 3600;
        std::tm tm{};
        gmtime_r(&t, &tm);
        char text[16];
        std::strftime(text, sizeof text, "%Y-%m-%d", &tm);
        return std::string(text);
    }();
    // A device's name that a spreadsheet would take for a formula, with a
    // comma and a quote in it.
    ASSERT_EQ(board(7, {"--operator", "Ann Smith", "--station", "line-2"}, nullptr, "fixture2"), 0);
    {
        auto d = device(8, false, "=SUM(1,2) \"x\"");
        Cli cli({"--port", d->slavePath(), "--file", file_.path(), "--baud", "921600",
                 "--db=" + defaultFile()});
        ASSERT_EQ(cli.wait(), 0) << cli.err();
    }

    SqliteStore store(defaultFile());
    const auto all = store.find({});
    ASSERT_EQ(all.size(), 3u);
    const Json reported = Json::parse(readText(report.path()));
    for (const auto& [key, value] : reported.items()) EXPECT_EQ(all[0].json()[key], value) << key;
    EXPECT_EQ(all[0].json()["station"], hostName());
    EXPECT_TRUE(all[0].json()["operator"].is_null());
    EXPECT_EQ(all[1].json()["station"], "line-2");
    EXPECT_EQ(all[1].json()["operator"], "Ann Smith");
    std::set<std::string> ids;
    for (const auto& r : all) ids.insert(r.id);
    EXPECT_EQ(ids.size(), 3u);

    Cli json({"--history", "--format", "json"});
    ASSERT_EQ(json.wait(), 0) << json.err();
    const auto lines = linesOf(json.out());
    ASSERT_EQ(lines.size(), 3u) << json.out();
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(Json::parse(lines[i]), all[i].json());

    Cli table({"--history", "--serial", "7"});
    ASSERT_EQ(table.wait(), 0) << table.err();
    const auto rows = linesOf(table.out());
    ASSERT_EQ(rows.size(), 3u) << table.out();
    EXPECT_EQ(rows[0].rfind("END (UTC)", 0), 0u) << rows[0];
    for (const char* cell : {"line-2", "Ann Smith", " 7 ", "finished", file_.path().c_str()})
        EXPECT_TRUE(contains(rows[1], cell)) << cell << " in " << rows[1];
    EXPECT_EQ(rows[2], "1 record");

    Cli csv({"--history", "--format=csv", "--since", yesterday, "--port", "fixture2"});
    ASSERT_EQ(csv.wait(), 0) << csv.err();
    const auto csvLines = linesOf(csv.out());
    ASSERT_EQ(csvLines.size(), 2u) << csv.out();
    EXPECT_EQ(csvLines[0].rfind("id,station,operator,port,board,start,end,seconds,result,code,"
                                "serial,boot_version,old_application,",
                                0),
              0u);
    EXPECT_EQ(csvLines[1].rfind(all[1].id + ",line-2,Ann Smith,fixture2,1,", 0), 0u) << csvLines[1];
    EXPECT_EQ(csvLines[1].back(), '\r');
    Cli formula({"--history", "--format", "csv", "--serial", "8"});
    ASSERT_EQ(formula.wait(), 0);
    EXPECT_TRUE(contains(formula.out(), ",\"'=SUM(1,2) \"\"x\"\"\",")) << formula.out();

    // Since the second board ended: the last two.
    Cli since({"--history", "--format", "json", "--since", all[1].end});
    ASSERT_EQ(since.wait(), 0) << since.err();
    ASSERT_EQ(linesOf(since.out()).size(), 2u) << since.out();
    EXPECT_EQ(Json::parse(linesOf(since.out())[0])["id"], all[1].id);

    // Nothing in the far future; bad filters are refused.
    Cli none({"--history", "--since", "2999-01-01"});
    ASSERT_EQ(none.wait(), 0);
    EXPECT_EQ(none.out(),
              "END (UTC)  STATION  OPERATOR  PORT  BOARD  SERIAL  RESULT  CODE  "
              "SECONDS  IMAGE  SHA-256\n0 records\n");
    for (const std::vector<std::string>& bad :
         {std::vector<std::string>{"--history", "--since", "yesterday"},
          {"--history", "--format", "xml"},
          {"--history", "--file", file_.path()},
          {"--serial", "7", "--port", "x", "--file", file_.path()},
          // A database that cannot be opened: no port is opened.
          {"--port", "x", "--file", file_.path(), "--db", dir_ / "no-such-folder/records.sqlite"},
          {"--sync", "--db", dir_ / "records.sqlite"}}) {
        Cli cli(bad);
        EXPECT_EQ(cli.wait(), 2) << bad[1];
    }
}

// A failed board and a board cut by a second Ctrl-C are recorded too.
TEST_F(CliRecords, FailedAndCutBoardsAreRecorded) {
    {
        sim::Scenario s;
        s.image = image_;
        s.powerOnDelayMs = 200;
        s.readyCount = 1;
        s.fault.kind = sim::Fault::BadStatus;
        sim::PtySimulator d(s);
        d.start();
        Cli cli({"--port", d.slavePath(), "--file", file_.path(), "--baud", "921600"});
        EXPECT_EQ(cli.wait(), 1) << cli.err();
    }
    {
        // About 5 s of boot transfer on the line: the cut comes long before its end.
        const Bytes boot = sim::makeBootImage(90000, 30000, 6);
        test::TempFile bootFile(boot);
        sim::Scenario s;
        s.image = boot;
        s.powerOnDelayMs = 200;
        s.readyCount = 1;
        s.baud = 256000;
        sim::PtySimulator d(s);
        d.start();
        Cli cli({"--port", d.slavePath(), "--file", bootFile.path(), "--yes", "--baud", "256000"});
        ASSERT_TRUE(d.waitFor(
            [](const sim::HostSeen& r) {
                return !r.uploads.empty() && r.uploads[0].requests.size() > 8;
            },
            30s))
            << cli.err();
        cli.signal(SIGINT);
        ASSERT_TRUE(cli.waitForErr("WARNING", 10s));
        ASSERT_EQ(cli.pressUntilCut(), 130) << cli.err();
    }
    const auto all = SqliteStore(defaultFile()).find({});
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].result, "failed");
    EXPECT_EQ(all[0].code, 2304 + 3);
    EXPECT_EQ(all[1].result, "cut");
    EXPECT_EQ(all[1].serial.value_or(-1), 305419896);
}

// The record is committed before "Finished." is shown: a station killed the
// moment it shows it keeps the board.
TEST_F(CliRecords, AStationKilledRightAfterFinishedKeepsTheRecord) {
    for (uint32_t serial : {11u, 12u, 13u}) {
        auto d = device(serial);
        Cli cli({"--port", d->slavePath(), "--file", file_.path(), "--baud", "921600", "--repeat"},
                /*stdoutPipe=*/true);
        std::string line;
        for (int i = 0; i < 20 && line != "Finished."; ++i) line = cli.readPipeLine();
        cli.signal(SIGKILL);
        ASSERT_EQ(line, "Finished.");
        EXPECT_EQ(cli.wait(), 128 + SIGKILL);
        SqliteStore store(defaultFile());
        HistoryFilter f;
        f.serial = serial;
        const auto found = store.find(f);
        ASSERT_EQ(found.size(), 1u) << serial;
        EXPECT_EQ(found[0].result, "finished");
    }
}

// Two slots that report one serial number in one run (a cloned serial, a
// mis-wired fixture) are both flagged, on stderr, in their records and in the
// --report line of the later; the same board again on one slot is no
// duplicate. With --once a clone is never taken for a board already done:
// every board of that serial is programmed, in this run and later ones.
TEST_F(CliRecords, ASerialTwoSlotsReportIsFlaggedInBoth) {
    auto a = device(99, /*powerOnAgain=*/true);
    auto b = device(99);
    auto c = device(100);
    a->publish("slotA");
    b->publish("slotB");
    c->publish("slotC");
    test::TempFile report({}, ".jsonl");
    Cli cli({"--port", "slotA", "--port", "slotB", "--port", "slotC", "--file", file_.path(),
             "--baud", "921600", "--repeat", "--count", "4", "--timeout", "60", "--once",
             "--report", report.path()});
    ASSERT_EQ(cli.wait(), 0) << cli.err();
    EXPECT_TRUE(contains(cli.err(), "a cloned serial number or a mis-wired fixture")) << cli.err();
    EXPECT_FALSE(contains(cli.out(), "Already done")) << cli.out();
    EXPECT_EQ(a->uploadsCompleted(), 2);
    EXPECT_EQ(b->uploadsCompleted(), 1);
    const auto all = SqliteStore(defaultFile()).find({});
    ASSERT_EQ(all.size(), 4u);
    std::map<std::string, std::vector<Json>> flags;
    for (const auto& r : all)
        flags[r.port].push_back(r.json().value("duplicate_serial", Json()));
    ASSERT_EQ(flags["slotB"].size(), 1u);
    EXPECT_EQ(flags["slotB"][0], Json::array({"slotA"}));
    ASSERT_EQ(flags["slotA"].size(), 2u);  // the same board twice on slot A
    for (const auto& f : flags["slotA"]) EXPECT_EQ(f, Json::array({"slotB"}));
    EXPECT_TRUE(flags["slotC"].at(0).is_null());
    int flaggedLines = 0;
    for (const auto& line : linesOf(readText(report.path())))
        flaggedLines += Json::parse(line).contains("duplicate_serial");
    EXPECT_GE(flaggedLines, 2);  // the later of the pair, and slot A's second board
    // A serial with a flagged record is programmed again, said on stderr.
    std::string err;
    EXPECT_EQ(board(99, {"--once"}, &err), 0);
    EXPECT_EQ(SqliteStore(defaultFile()).find({}).back().result, "finished");
}

// A station killed in the middle of a board leaves its record as
// "interrupted" (written once the board was identified, before anything was
// written to it), and the next start says so.
TEST_F(CliRecords, AStationKilledMidBoardLeavesItInterrupted) {
    const Bytes slow = sim::makeAppImage(60000, 7);
    test::TempFile slowFile(slow);
    sim::Scenario s;
    s.image = slow;
    s.powerOnDelayMs = 200;
    s.readyCount = 1;
    s.baud = 115200;
    s.serial = {21, 0, 0, 0};
    sim::PtySimulator d(s);
    d.start();
    test::TempFile report({}, ".jsonl");
    Cli cli({"--port", d.slavePath(), "--file", slowFile.path(), "--baud", "115200", "--report",
             report.path()});
    ASSERT_TRUE(d.waitFor(
        [](const sim::HostSeen& r) {
            return !r.uploads.empty() && r.uploads[0].requests.size() > 4;
        },
        30s))
        << cli.err();
    cli.signal(SIGKILL);
    EXPECT_EQ(cli.wait(), 128 + SIGKILL);
    {
        const auto all = SqliteStore(defaultFile()).find({});
        ASSERT_EQ(all.size(), 1u);
        EXPECT_EQ(all[0].result, "interrupted");
        EXPECT_EQ(all[0].code, 3004);
        EXPECT_EQ(all[0].serial.value_or(-1), 21);
    }
    std::string err;
    ASSERT_EQ(board(22, {"--report", report.path()}, &err), 0);
    EXPECT_TRUE(contains(err, "board 1 on ")) << err;
    EXPECT_TRUE(contains(err, "(serial 21) was under way when the program (process")) << err;
    // The killed run's --report gets the board from the records.
    EXPECT_TRUE(contains(err, "1 board of a run that stopped without ending added to " +
                                  report.path() + " from the station's records."))
        << err;
    // Said once: the next start has nothing to say.
    ASSERT_EQ(board(23, {"--report", report.path()}, &err), 0);
    EXPECT_FALSE(contains(err, "was under way")) << err;
    EXPECT_FALSE(contains(err, "added to")) << err;
    const auto all = SqliteStore(defaultFile()).find({});
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].result, "interrupted");
    const auto lines = linesOf(readText(report.path()));
    ASSERT_EQ(lines.size(), 3u) << readText(report.path());
    for (size_t i = 0; i < 3; ++i) {
        Json stored = all[i].json();
        for (const char* key : {"id", "station", "operator"}) stored.erase(key);
        EXPECT_EQ(Json::parse(lines[i]), stored) << i;
    }
    EXPECT_TRUE(SqliteStore(defaultFile()).underWay().empty());
}

// A station file another program keeps locked past the time a write waits
// stops the line like a full disk (status 4), the record not kept shown whole
// on standard error.
TEST_F(CliRecords, AFileLockedTooLongStopsTheLineAndShowsTheRecord) {
    const Bytes slow = sim::makeAppImage(60000, 8);
    test::TempFile slowFile(slow);
    sim::Scenario s;
    s.image = slow;
    s.powerOnDelayMs = 200;
    s.readyCount = 1;
    s.baud = 115200;
    s.serial = {31, 0, 0, 0};
    sim::PtySimulator d(s);
    d.start();
    Cli cli({"--port", d.slavePath(), "--file", slowFile.path(), "--baud", "115200"});
    // Locked once the board is written down as under way.
    ASSERT_TRUE(d.waitFor(
        [](const sim::HostSeen& r) {
            return !r.uploads.empty() && r.uploads[0].requests.size() > 2;
        },
        30s))
        << cli.err();
    ASSERT_EQ(SqliteStore(defaultFile()).find({}).size(), 1u);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(defaultFile().c_str(), &db), SQLITE_OK);
    sqlite3_busy_timeout(db, 5000);
    sql(db, "BEGIN IMMEDIATE");
    const int status = cli.wait(90s);
    sql(db, "ROLLBACK");
    sqlite3_close(db);
    EXPECT_EQ(status, 4) << cli.err();
    EXPECT_EQ(d.uploadsCompleted(), 1);
    EXPECT_TRUE(contains(cli.err(), "cannot record the board")) << cli.err();
    EXPECT_TRUE(contains(cli.err(), "the record not kept: {\"port\":")) << cli.err();
    EXPECT_TRUE(contains(cli.err(), "\"result\":\"finished\",\"code\":0,\"serial\":31,"))
        << cli.err();
    const auto all = SqliteStore(defaultFile()).find({});
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].result, "interrupted");
}

// --once: a board whose serial already has a finished record for this image
// is identified and left in its bootloader (no segment, no restart: its
// application untouched), recorded as skipped and counted in the summary.
TEST_F(CliRecords, OnceLeavesABoardAlreadyDoneAlone) {
    ASSERT_EQ(board(41, {}), 0);
    auto done = device(41);
    auto fresh = device(42);
    done->publish("slotDone");
    fresh->publish("slotFresh");
    Cli cli({"--port", "slotDone", "--port", "slotFresh", "--file", file_.path(), "--baud",
             "921600", "--once"});
    ASSERT_EQ(cli.wait(), 0) << cli.err();
    EXPECT_TRUE(contains(cli.out(),
                         "[slotDone] Already done: board 41 has this image; left as it "
                         "is.\n"))
        << cli.out();
    EXPECT_TRUE(contains(cli.err(),
                         "2 boards: 1 finished, 1 skipped (already done), 0 not "
                         "finished"))
        << cli.err();
    const sim::HostSeen seen = done->record();
    ASSERT_EQ(seen.uploads.size(), 1u);
    EXPECT_FALSE(seen.uploads[0].completed);
    EXPECT_TRUE(seen.uploads[0].segments.empty());
    EXPECT_FALSE(seen.uploads[0].commands.empty());  // identified
    for (const auto& c : seen.uploads[0].commands)
        EXPECT_TRUE(c.code != 0x85 && c.code != 0xED) << int(c.code);  // no segment, no restart
    EXPECT_EQ(fresh->uploadsCompleted(), 1);

    SqliteStore store(defaultFile());
    HistoryFilter f;
    f.serial = 41;
    const auto records = store.find(f);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1].result, "skipped");
    EXPECT_EQ(records[1].code, 3003);  // never taken for "finished"
    // Another image is programmed whatever was done before.
    const Bytes other = sim::makeAppImage(6000, 6);
    test::TempFile otherFile(other);
    auto again = device(41);
    Cli next(
        {"--port", again->slavePath(), "--file", otherFile.path(), "--baud", "921600", "--once"});
    EXPECT_EQ(next.wait(), 0) << next.err();
    EXPECT_EQ(again->uploadsCompleted(), 1);
}

// What the device does when --once leaves it alone, as the simulator program
// tells it: identified, no segment, no restart; powered on again it is a
// fresh board.
TEST_F(CliRecords, TheSimulatorShowsABoardLeftAloneUntouched) {
    test::TempFile simOut({}, ".out");
    const pid_t sim = ::fork();
    if (sim == 0) {
        const int fd = ::open(simOut.path().c_str(), O_WRONLY | O_TRUNC);
        ::dup2(fd, 1);
        ::execl(QUILLET_DEVSIM, QUILLET_DEVSIM, "--image", file_.path().c_str(), "--publish",
                "onceDevice", "--repeat", "--idle-reset", "1500", "--serial", "51",
                "--power-on-delay", "200", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ASSERT_GT(sim, 0);
    struct Stop {
        pid_t pid;
        ~Stop() {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
    } stop{sim};
    auto simSays = [&simOut](const std::string& text) {
        for (int i = 0; i < 300; ++i) {
            if (contains(readText(simOut.path()), text)) return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    };
    ASSERT_TRUE(simSays("/dev/pts/")) << readText(simOut.path());
    const std::vector<std::string> args = {"--port",     "onceDevice", "--file",
                                           file_.path(), "--baud",     "921600"};
    Cli first(args);
    ASSERT_EQ(first.wait(), 0) << first.err();
    ASSERT_TRUE(simSays("upload 1: 1 segment(s)")) << readText(simOut.path());
    std::vector<std::string> once = args;
    once.push_back("--once");
    Cli second(once);
    ASSERT_EQ(second.wait(), 0) << second.err();
    EXPECT_TRUE(contains(second.out(), "Already done: board 51")) << second.out();
    EXPECT_TRUE(
        simSays("power-on 2: identified, then left in the bootloader (no segment, no "
                "restart): the application untouched"))
        << readText(simOut.path());
    EXPECT_FALSE(contains(readText(simOut.path()), "upload 2:"));
}

// A fleet's server: records arrive; a board while the server is down is not
// held back, its record waits and arrives once when the server is back (after
// the next board, or with --sync).
TEST_F(CliRecords, RecordsReachTheServerOnceEachAcrossAnOutage) {
    auto& pg = server();
    ASSERT_TRUE(pg.ready()) << readText(pg.log());
    const std::vector<std::string> db = {"--db", pg.url(), "--station", "fleet-1"};
    auto count = [&pg] {
        return pg.query(
            "SELECT count(*) || '/' || count(DISTINCT id) FROM quillet_records"
            " WHERE station = 'fleet-1'");
    };
    std::string err;
    ASSERT_EQ(board(21, db, &err), 0) << err;
    EXPECT_EQ(count(), "1/1");

    ASSERT_TRUE(pg.stop());
    ASSERT_EQ(board(22, db, &err), 0) << err;
    EXPECT_TRUE(contains(err, "cannot send records")) << err;
    EXPECT_TRUE(contains(err, "1 record is waiting for the server")) << err;
    ASSERT_TRUE(pg.start());
    ASSERT_EQ(board(23, db, &err), 0) << err;
    EXPECT_EQ(count(), "3/3");
    // The record that waited goes as the program starts.
    EXPECT_TRUE(contains(err, "1 record is waiting for the server")) << err;
    EXPECT_TRUE(contains(err, "answers; 1 record sent.")) << err;
    EXPECT_FALSE(contains(err, "or with quillet-cli --sync")) << err;

    ASSERT_TRUE(pg.stop());
    ::setenv("QUILLET_DB", pg.url().c_str(), 1);
    ASSERT_EQ(board(24, {"--station", "fleet-1"}, &err), 0) << err;
    EXPECT_TRUE(contains(err, "1 record is waiting")) << err;
    {
        Cli sync({"--sync"});
        EXPECT_EQ(sync.wait(), 1);
        EXPECT_TRUE(contains(sync.err(), "1 record is waiting")) << sync.err();
    }
    ASSERT_TRUE(pg.start());
    // --once as the server answers again: board 24, done while it was down
    // (its record still waiting here), is left alone, never programmed twice.
    {
        auto d = device(24);
        Cli once({"--port", d->slavePath(), "--file", file_.path(), "--baud", "921600", "--once",
                  "--station", "fleet-1"});
        EXPECT_EQ(once.wait(), 0) << once.err();
        EXPECT_TRUE(contains(once.out(), "Already done: board 24")) << once.out();
        EXPECT_EQ(d->uploadsCompleted(), 0);
    }
    Cli sync({"--sync"});
    EXPECT_EQ(sync.wait(), 0) << sync.err();
    EXPECT_TRUE(contains(sync.err(), "0 records are waiting")) << sync.err();
    EXPECT_EQ(count(), "5/5");
    EXPECT_EQ(pg.query("SELECT string_agg(result, ',' ORDER BY seq) FROM quillet_records"
                       " WHERE serial = 24"),
              "finished,skipped");

    // Every record is also at the station; the server's history shows them.
    EXPECT_EQ(SqliteStore(defaultFile()).find({}).size(), 5u);
    Cli history({"--history", "--format", "json"});
    ASSERT_EQ(history.wait(), 0) << history.err();
    std::vector<long long> serials;
    for (const auto& line : linesOf(history.out()))
        if (Json::parse(line)["station"] == "fleet-1")
            serials.push_back(Json::parse(line)["serial"].get<long long>());
    EXPECT_EQ(serials, (std::vector<long long>{21, 22, 23, 24, 24}));

    // --once asks the server: a new station that never saw board 21 leaves it alone.
    ::setenv("XDG_DATA_HOME", (dir_ / "other-station").c_str(), 1);
    auto again = device(21);
    Cli once({"--port", again->slavePath(), "--file", file_.path(), "--baud", "921600", "--once"});
    EXPECT_EQ(once.wait(), 0) << once.err();
    EXPECT_TRUE(contains(once.out(), "Already done: board 21")) << once.out();
    EXPECT_EQ(again->uploadsCompleted(), 0);
    EXPECT_EQ(pg.query("SELECT count(*) FROM quillet_records WHERE serial = 21 AND result = "
                       "'skipped'"),
              "1");
    ::unsetenv("QUILLET_DB");
}

// A listener that takes connections and never says a word: a server whose
// network swallows everything once the connection is made.
class BlackHole {
  public:
    BlackHole() {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        const std::string path = dir_ / ".s.PGSQL.5432";
        std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
        ok_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
              ::listen(fd_, 256) == 0;
    }
    ~BlackHole() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool ok() const { return ok_; }
    std::string url() const { return "postgresql:///postgres?host=" + dir_.path() + "&user=q"; }

  private:
    TempDir dir_;
    int fd_ = -1;
    bool ok_ = false;
};

// UTC "2026-12-13T04:00:15.479Z" as a point in time.
std::chrono::system_clock::time_point utcTime(const std::string& stamp) {
    std::tm tm{};
    ::strptime(stamp.c_str(), "%Y-%m-%dT%H:%M:%S", &tm);
    const int ms = stamp.size() >= 23 ? std::atoi(stamp.substr(20, 3).c_str()) : 0;
    return std::chrono::system_clock::from_time_t(::timegm(&tm)) + std::chrono::milliseconds(ms);
}

// A fleet's server in trouble never holds the line: with --once on every
// fixture, a server that is stopped, never answers, or has its table locked by
// another session costs each board no more than a moment, the program ends a
// few seconds after the last board at most (and at once on SIGTERM), and the
// records wait at the station, said with the reason.
TEST_F(CliRecords, AServerInTroubleNeverHoldsTheLine) {
    auto& pg = server();
    ASSERT_TRUE(pg.ready()) << readText(pg.log());
    BlackHole hole;
    ASSERT_TRUE(hole.ok());
    const int ports = std::max(1, std::atoi(std::getenv("QUILLET_FAULT_PORTS") ? std::getenv("QUILLET_FAULT_PORTS") : "2"));
    struct Case {
        const char* name;
        std::function<std::string()> fault;  // the URL; the fault made
        std::function<void()> repair;
        const char* said;                    // on stderr
        bool terminateAtEnd = false;         // SIGTERM once the last board is done
    };
    const Case cases[] = {
        {"no server", [] { return std::string(); }, [] {}, ""},
        {"a server that answers", [&] { return pg.url(); }, [] {}, ""},
        {"a server that never answers", [&] { return hole.url(); }, [] {},
         "gave no answer within 0.2 s"},
        {"a server that never answers, SIGTERM at the end", [&] { return hole.url(); }, [] {},
         "gave no answer within 0.2 s", true},
        {"a table locked by another session",
         [&] {
             pg.queryInBackground(
                 "BEGIN; LOCK TABLE quillet_records IN ACCESS EXCLUSIVE MODE; SELECT "
                 "pg_sleep(120);");
             for (int i = 0; i < 500; ++i) {
                 if (pg.query("SELECT count(*) FROM pg_locks WHERE mode = 'AccessExclusiveLock'"
                              " AND relation = 'quillet_records'::regclass AND granted") == "1")
                     break;
                 std::this_thread::sleep_for(20ms);
             }
             return pg.url();
         },
         [&] { pg.terminate(); }, "gave no answer within 0.2 s"},
        {"a stopped server", [&] { pg.stop(); return pg.url(); }, [&] { pg.start(); },
         "No such file or directory"},
    };
    uint32_t serial = 7000;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string url = c.fault();
        test::TempFile report({}, ".jsonl");
        std::vector<std::unique_ptr<sim::PtySimulator>> devices;
        std::vector<std::string> args = {"--file", file_.path(), "--baud", "921600", "--once",
                                         "--report", report.path()};
        if (!url.empty()) args.insert(args.end(), {"--db", url});
        for (int i = 0; i < ports; ++i) {
            devices.push_back(device(++serial));
            args.insert(args.end(), {"--port", devices.back()->slavePath()});
        }
        Cli cli(args);
        if (c.terminateAtEnd) {
            for (auto& d : devices) ASSERT_TRUE(d->waitForUploads(1, 60s));
            for (int i = 0; i < 500 && linesOf(readText(report.path())).size() <
                                           static_cast<size_t>(ports); ++i)
                std::this_thread::sleep_for(10ms);
            cli.signal(SIGTERM);
        }
        const int status = cli.wait(60s);
        const auto endedAt = std::chrono::system_clock::now();
        c.repair();
        ASSERT_NE(status, -1) << "still running a minute later";
        // Every board done: SIGTERM leaves the records waiting at the station
        // (130 when it came before the run had seen its last port end).
        if (c.terminateAtEnd)
            EXPECT_TRUE(status == 0 || status == 130) << status << cli.err();
        else
            EXPECT_EQ(status, 0) << cli.err();
        const auto lines = linesOf(readText(report.path()));
        ASSERT_EQ(lines.size(), static_cast<size_t>(ports)) << cli.err();
        double slowest = 0, total = 0;
        std::chrono::system_clock::time_point lastEnd{};
        for (const auto& line : lines) {
            const auto r = Json::parse(line);
            EXPECT_EQ(r["result"], "finished") << line;
            slowest = std::max(slowest, r["seconds"].get<double>());
            total += r["seconds"].get<double>();
            lastEnd = std::max(lastEnd, utcTime(r["end"].get<std::string>()));
        }
        const double exitSeconds = std::chrono::duration<double>(endedAt - lastEnd).count();
        std::printf(
            "[ figures  ] %s: %d boards, mean %.3f s, slowest %.3f s, exit %.3f s after the last\n",
            c.name, ports, total / ports, slowest, exitSeconds);
        // Generous: a board takes well under a second here; the lock and
        // the silent server would each hold it for a minute.
        EXPECT_LT(slowest, 5.0) << cli.err();
        EXPECT_LT(exitSeconds, c.terminateAtEnd ? 3.0 : 9.0) << cli.err();
        if (*c.said) {
            EXPECT_TRUE(contains(cli.err(), c.said)) << cli.err();
            EXPECT_TRUE(contains(cli.err(), "waiting for the server")) << cli.err();
        }
        EXPECT_FALSE(contains(cli.err(), "records are waiting") &&
                     std::string(c.name) == "a server that answers")
            << cli.err();
    }
}

// A --db that is no URI is refused at the start (status 2, the reason said);
// a password in a URI is written nowhere: not in the log's header, not on
// standard error; the log and report files are the user's alone.
TEST_F(CliRecords, ABadDbIsRefusedAtStartAndNoPasswordIsWritten) {
    const std::pair<std::string, std::string> bad[] = {
        {"postgresql://q:se%zzcret@db.example/records", "invalid percent-encoded token"},
        {"postgresql://db.example/records?colour=blue", "invalid URI query parameter"},
        {"postgresql://q:secret@db.example:54x2/records", "invalid port \"54x2\""},
        {"postgresql://db.example:70000/records", "invalid port \"70000\""},
        {"postgresql://db.example/records?sslmode=maybe&password=secret", "invalid sslmode"},
    };
    for (const auto& [url, why] : bad) {
        SCOPED_TRACE(url);
        for (const bool history : {false, true}) {
            Cli cli(history ? std::vector<std::string>{"--history", "--db", url}
                            : std::vector<std::string>{"--port", dir_ / "no-such-port", "--file",
                                                       file_.path(), "--db", url});
            EXPECT_EQ(cli.wait(), 2) << cli.err();
            EXPECT_TRUE(contains(cli.err(), why)) << cli.err();
            EXPECT_FALSE(contains(cli.err(), "cret")) << cli.err();
        }
    }

    auto& pg = server();
    ASSERT_TRUE(pg.ready()) << readText(pg.log());
    const std::string withPasswords =
        "postgresql://someone:secret1@" + pg.url().substr(std::string("postgresql://").size()) +
        "&password=secret2";
    const std::string log = dir_ / "line.log", report = dir_ / "line.jsonl";
    std::string err;
    ASSERT_EQ(board(31, {"--db", withPasswords, "--log", log, "--report", report}, &err), 0) << err;
    EXPECT_TRUE(contains(readText(log), "--db 'postgresql://someone:***@/postgres?host=")) << readText(log);
    for (const std::string& text : {readText(log), readText(report), err})
        EXPECT_FALSE(contains(text, "secret")) << text;
    for (const std::string& path : {log, report})
        EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
                  std::filesystem::perms::owner_read | std::filesystem::perms::owner_write)
            << path;
    // A server that cannot be reached is named in messages without them.
    const std::string unreachable = "postgresql://someone:secret1@/postgres?host=" +
                                    (dir_ / "nowhere") + "&password=secret2";
    Cli history({"--history", "--db", unreachable});
    EXPECT_EQ(history.wait(), 1) << history.err();
    EXPECT_TRUE(contains(history.err(), "someone:***@")) << history.err();
    EXPECT_TRUE(contains(history.err(), "password=***")) << history.err();
    EXPECT_FALSE(contains(history.err(), "secret")) << history.err();
}

}  // namespace
}  // namespace quillet::records
