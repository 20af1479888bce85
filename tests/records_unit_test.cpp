// The station's records without a process or a server: the SQLite file and
// its versions, --since's times, the history's formats and the outbox's
// sending, against a server kept in memory.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <thread>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "records/History.h"
#include "records/Outbox.h"
#include "records/SqliteStore.h"
#include "records/WalCheckpointer.h"
#include "support/SampleRecord.h"
#include "support/TempFile.h"
#include "support/Text.h"

namespace quillet::records {
namespace {

using test::contains;
using test::linesOf;
using test::sampleRecord;
using test::TempDir;

void sql(sqlite3* db, const char* text) {
    char* error = nullptr;
    ASSERT_EQ(sqlite3_exec(db, text, nullptr, nullptr, &error), SQLITE_OK) << error;
}

// A file of the first version, as that program left it, is brought up to date
// with its records kept; the outbox of the second version then works.
TEST(RecordStore, AFirstVersionFileIsMigratedWithItsRecords) {
    TempDir dir;
    const std::string path = dir / "records.sqlite";
    const Record old = sampleRecord(305419896);
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        sql(db,
            "PRAGMA journal_mode=WAL;"
            "CREATE TABLE schema_version (version INTEGER NOT NULL);"
            "INSERT INTO schema_version VALUES (1);"
            "CREATE TABLE records ("
            " seq INTEGER PRIMARY KEY AUTOINCREMENT, id TEXT NOT NULL UNIQUE,"
            " station TEXT, operator TEXT, port TEXT, board INTEGER,"
            " start_at TEXT, end_at TEXT, result TEXT, code INTEGER, serial INTEGER,"
            " image_sha256 TEXT, record TEXT NOT NULL);"
            "CREATE INDEX records_serial ON records(serial);"
            "CREATE INDEX records_end ON records(end_at);");
        const std::string insert =
            "INSERT INTO records (id, port, end_at, serial, record) VALUES ('" + old.id +
            "', 'ttyS9', '2026-12-13T04:00:15.479Z', 305419896, '" + recordText(old) + "')";
        sql(db, insert.c_str());
        sqlite3_close(db);
    }
    SqliteStore store(path);
    EXPECT_EQ(store.schemaVersion(), SqliteStore::kSchemaVersion);
    const auto found = store.find({});
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].json(), old.json());
    store.add(sampleRecord(7), /*forServer=*/true);
    EXPECT_EQ(store.waitingCount(), 1u);
    EXPECT_EQ(store.find({}).size(), 2u);
    // A file of a newer program is not written to.
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        sql(db, "UPDATE schema_version SET version = 99");
        sqlite3_close(db);
    }
    EXPECT_THROW(SqliteStore{path}, StoreError);
}

TEST(RecordStore, SinceTakesUtcDatesAndTimes) {
    const struct {
        const char* text;
        const char* stamp;  // nullptr: refused
    } cases[] = {
        {"2026-12-13", "2026-12-13T00:00:00.000Z"},
        {"2026-12-13T04:05", "2026-12-13T04:05:00.000Z"},
        {"2026-12-13 04:05:06", "2026-12-13T04:05:06.000Z"},
        {"2026-12-13T04:05:06.25Z", "2026-12-13T04:05:06.250Z"},
        {"2026-12-13T04:05:06.123456", "2026-12-13T04:05:06.123Z"},
        {"2026-13-01", nullptr},
        {"yesterday", nullptr},
        {"2026-12-13T4:05", nullptr},
        {"2026-12-13x", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        const auto got = sinceStamp(c.text);
        if (c.stamp)
            EXPECT_EQ(got.value_or("none"), c.stamp) << c.text;
        else
            EXPECT_FALSE(got.has_value()) << c.text;
    }
}

// True when no character of `text` acts on a terminal or on the line's order:
// no control but the line ends, no DEL, no C1 control, no line or paragraph
// separator, no bidirectional control.
bool inert(const std::string& text) {
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        const auto at = [&](size_t k) {
            return i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0;
        };
        if ((c < 0x20 && c != '\n' && c != '\r') || c == 0x7F) return false;
        if (c == 0xC2 && at(1) >= 0x80 && at(1) <= 0x9F) return false;
        if (c == 0xE2 && at(1) == 0x80 && at(2) >= 0xA8 && at(2) <= 0xAE) return false;
        if (c == 0xE2 && at(1) == 0x81 && at(2) >= 0xA6 && at(2) <= 0xA9) return false;
    }
    return true;
}

// Texts from outside (another station's name and operator from a server, a
// device's texts, a record written by an older program) reach no terminal as
// controls in any format; JSON keeps their values; a CSV value that starts
// like a formula, or with a tab, stays text in a spreadsheet.
TEST(History, EveryTextFromOutsideIsInertInEveryFormat) {
    Record r = sampleRecord(5);
    r.station =
        "st\x1B[2J\xE2\x80\xAE"
        "evil";
    r.operatorName = "\tcmd|calc";
    r.port = "p\nq\r\x07";
    r.image = "=HYPERLINK(\"x\")";
    r.oldApplication =
        "a\xC2\x9B"
        "2J\x7F\xE2\x80\xA8\xE2\x81\xA6";
    r.program = "-1+1";
    for (const char* format : {"table", "json", "csv"}) {
        SCOPED_TRACE(format);
        const std::string text = formatHistory({r, sampleRecord(6)}, *historyFormat(format));
        EXPECT_TRUE(inert(text)) << text;
        // Header and count line, header row, or none: one line a record.
        const std::map<std::string, size_t> lines = {{"table", 4}, {"csv", 3}, {"json", 2}};
        EXPECT_EQ(linesOf(text).size(), lines.at(format)) << text;
    }
    const auto json = linesOf(formatHistory({r}, HistoryFormat::Json));
    EXPECT_EQ(Json::parse(json.at(0)), r.json());
    // The record's JSON line, written field by field, is the library's own.
    Record boot = sampleRecord(7);
    boot.bootImage = true;
    boot.newBootVersion = "QBL 3.0 \"b\"\\";
    boot.duplicateSerial = {"slotA", "slot\x01B"};
    boot.location = "1-1.4";
    Record bad = sampleRecord(8);
    bad.oldApplication = "\xFF\xC3(";  // not UTF-8: the library's replacement
    for (const double seconds : {0.0, 1.0, 0.468, 12345.5, 1e-7, 3e16}) {
        for (Record* each : {&r, &boot, &bad}) {
            each->seconds = seconds;
            EXPECT_EQ(recordText(*each), each->json().dump(-1, ' ', false,
                                                            Json::error_handler_t::replace))
                << seconds;
        }
    }
    const std::string table = formatHistory({r}, HistoryFormat::Table);
    EXPECT_TRUE(contains(table, "st\\x1B[2J\\u202Eevil")) << table;
    EXPECT_TRUE(contains(table, "p\\nq\\r\\x07")) << table;
    const std::string csv = formatHistory({r}, HistoryFormat::Csv);
    EXPECT_TRUE(contains(csv, ",'\\tcmd|calc,")) << csv;
    EXPECT_TRUE(contains(csv, ",\"'=HYPERLINK(\"\"x\"\")\",")) << csv;
    EXPECT_TRUE(contains(csv, ",'-1+1,")) << csv;
}

// A server kept in memory: one record per id, the latest it was sent; while
// `down` every call fails as an unreachable server's does.
class MemoryServer : public RecordStore {
  public:
    void add(const Record& record) override {
        if (down) throw StoreError("server memory: connection refused");
        records[record.id] = record;
        ++taken;
    }
    bool hasFinished(long long, const std::string&) override { return false; }
    void forEach(const HistoryFilter&, const std::function<void(const Record&)>& row) override {
        for (const auto& entry : records) row(entry.second);
    }
    std::string where() const override { return "memory"; }

    bool down = false;
    std::map<std::string, Record> records;
    int taken = 0;  // records received, those sent again included
};

// Records wait in the station while the server is down (said once), and go
// once each when it answers again, a record the server already took without
// harm; a program that starts with records waiting says when they went.
TEST(Outbox, WaitingRecordsGoOnceEachWhenTheServerAnswers) {
    TempDir dir;
    SqliteStore station(dir / "records.sqlite");
    MemoryServer server;
    std::vector<std::string> notes;
    const auto note = [&notes](const std::string& n) { notes.push_back(n); };
    server.down = true;
    const Record first = sampleRecord(1), second = sampleRecord(2);
    {
        Outbox outbox(station, server, note);
        outbox.add(first);
        outbox.add(second);
        EXPECT_THROW(outbox.sendWaiting(), StoreError);
        outbox.finish();
        EXPECT_EQ(outbox.waitingCount(), 2u);
    }
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_TRUE(contains(notes[0], "cannot send records: server memory: connection refused; "))
        << notes[0];
    EXPECT_TRUE(contains(notes[0], "waiting in the station database.")) << notes[0];
    EXPECT_EQ(station.find({}).size(), 2u);  // the station has them all along

    server.down = false;
    server.add(first);  // taken, but the station never learnt it
    {
        Outbox outbox(station, server, note);
        EXPECT_EQ(outbox.sendWaiting(), 2u);
        EXPECT_EQ(outbox.waitingCount(), 0u);
        EXPECT_EQ(outbox.sendWaiting(), 0u);
    }
    EXPECT_EQ(server.records.size(), 2u);
    EXPECT_EQ(recordText(server.records.at(second.id)), recordText(second));

    // Records from before go with the next board's, and that is said.
    server.down = true;
    {
        Outbox outbox(station, server, note);
        outbox.add(sampleRecord(3));
        outbox.finish();
    }
    server.down = false;
    notes.clear();
    {
        Outbox outbox(station, server, note);
        outbox.add(sampleRecord(4));
        outbox.finish();
        EXPECT_EQ(outbox.waitingCount(), 0u);
    }
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0], "the records server memory answers; 2 records sent.");
    EXPECT_EQ(server.records.size(), 4u);
}

// The connection that commits the boards' records leaves the log's checkpoints
// to a thread of their own, in a pause of the commits: the records reach the
// database file while the program runs, none lost, and no commit made one.
TEST(RecordStore, CheckpointsAreMadeAsideInAPause) {
    TempDir dir;
    const std::string path = dir / "records.sqlite";
    SqliteStore writer(path);
    writer.checkpointAside();
    SqliteStore reader(path);
    constexpr int kBatches = 4, kBatch = 5000;  // past the log's limit
    for (int b = 0; b < kBatches; ++b) {
        std::vector<Record> batch;
        for (int i = 0; i < kBatch; ++i) batch.push_back(sampleRecord(b * kBatch + i));
        writer.addAll(batch);
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while ((writer.checkpointsAside() < 1 || std::filesystem::file_size(path) < 2'000'000) &&
           std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_GE(std::filesystem::file_size(path), 2'000'000u);
    EXPECT_GE(writer.checkpointsAside(), 1);
    EXPECT_EQ(writer.checkpointsInline(), 0);
    EXPECT_EQ(reader.count({}), kBatches * kBatch);
    writer.add(sampleRecord(-1));
    EXPECT_EQ(reader.count({}), kBatches * kBatch + 1);
}

// The log's file is written out past its frames before the first commit; a
// program killed after its commits leaves every record to the next, which
// reads the log anew (no shared index left) and stops at the zeros.
TEST(RecordStore, ALogWrittenOutKeepsEveryRecordOfAKilledProgram) {
    TempDir dir;
    const std::string path = dir / "records.sqlite";
    constexpr int kRecords = 50;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        SqliteStore store(path);
        store.checkpointAside();
        for (int i = 0; i < kRecords; ++i) store.add(sampleRecord(i));
        ::_exit(0);  // as killed: nothing closed, nothing checkpointed
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_GE(std::filesystem::file_size(path + "-wal"),
              static_cast<uintmax_t>(WalCheckpointer::kWrittenBytes));
    std::filesystem::remove(path + "-shm");
    SqliteStore store(path);
    EXPECT_EQ(store.count({}), kRecords);
    Record next = sampleRecord(kRecords);
    next.id = "00000000-0000-4000-8000-000000000051";  // the child drew from this one's random ids
    store.add(next);
    EXPECT_EQ(store.count({}), kRecords + 1);
}

}  // namespace
}  // namespace quillet::records
