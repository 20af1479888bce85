#include "records/SqliteStore.h"

#include <sqlite3.h>

#include <algorithm>
#include <utility>

namespace quillet::records {

namespace {

// The tables of each version, applied in turn from the file's own version.
// Version 1: the records. Version 2: the outbox of records a server still needs.
const char* const kMigrations[] = {
    "CREATE TABLE records ("
    " seq INTEGER PRIMARY KEY AUTOINCREMENT,"
    " id TEXT NOT NULL UNIQUE,"
    " station TEXT, operator TEXT, port TEXT, board INTEGER,"
    " start_at TEXT, end_at TEXT, result TEXT, code INTEGER, serial INTEGER,"
    " image_sha256 TEXT,"
    " record TEXT NOT NULL);"
    "CREATE INDEX records_serial ON records(serial);"
    "CREATE INDEX records_end ON records(end_at);",

    "CREATE TABLE outbox (seq INTEGER PRIMARY KEY REFERENCES records(seq));",
};
static_assert(std::size(kMigrations) == SqliteStore::kSchemaVersion);

// How long a write waits for another program's transaction on the same file.
constexpr int kBusyTimeoutMs = 10000;

// Write-ahead logging. A new file's switch to it needs the file to itself for
// a moment, and SQLite gives up at once (no busy timeout) when another program
// opens the same new file then: tried again for as long as a write would wait.
void useWriteAheadLog(sqlite3* db) {
    constexpr int kPauseMs = 10;
    for (int waited = 0;; waited += kPauseMs) {
        const int rc = sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
        if (rc == SQLITE_OK) return;
        if ((rc & 0xff) != SQLITE_BUSY || waited >= kBusyTimeoutMs)
            throw StoreError(sqlite3_errmsg(db));
        sqlite3_sleep(kPauseMs);
    }
}

// A prepared statement, finalised when it goes.
class Statement {
  public:
    Statement(sqlite3* db, const char* sql) : db_(db) {
        if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK)
            throw StoreError(sqlite3_errmsg(db));
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    void bind(int i, const std::string& text) {
        check(sqlite3_bind_text(stmt_, i, text.data(), static_cast<int>(text.size()),
                                SQLITE_TRANSIENT));
    }
    void bind(int i, long long n) { check(sqlite3_bind_int64(stmt_, i, n)); }
    void bindNull(int i) { check(sqlite3_bind_null(stmt_, i)); }
    // True while there is a row.
    bool step() {
        const int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        throw StoreError(sqlite3_errmsg(db_));
    }
    std::string text(int col) {
        const auto* t = sqlite3_column_text(stmt_, col);
        return t ? std::string(reinterpret_cast<const char*>(t),
                               static_cast<size_t>(sqlite3_column_bytes(stmt_, col)))
                 : std::string();
    }
    long long number(int col) { return sqlite3_column_int64(stmt_, col); }
    sqlite3_stmt* handle() { return stmt_; }

  private:
    void check(int rc) {
        if (rc != SQLITE_OK) throw StoreError(sqlite3_errmsg(db_));
    }
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

void bindNumberOrNull(Statement& s, int i, const Record& r, const char* name) {
    const auto it = r.fields.find(name);
    if (it != r.fields.end() && it->is_number_integer())
        s.bind(i, it->get<long long>());
    else
        s.bindNull(i);
}

void bindTextOrNull(Statement& s, int i, const Record& r, const char* name) {
    const auto it = r.fields.find(name);
    if (it != r.fields.end() && it->is_string())
        s.bind(i, it->get<std::string>());
    else
        s.bindNull(i);
}

}  // namespace

SqliteStore::SqliteStore(const std::string& path) : path_(path) {
    const int rc = sqlite3_open_v2(
        path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
        nullptr);
    if (rc != SQLITE_OK) {
        const std::string why = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
        sqlite3_close(db_);
        db_ = nullptr;
        throw StoreError(path + ": " + why);
    }
    try {
        sqlite3_busy_timeout(db_, kBusyTimeoutMs);
        useWriteAheadLog(db_);
        // A committed record survives the program being killed at once, and
        // (FULL) the machine losing power right after.
        exec("PRAGMA synchronous=FULL");
        exec("PRAGMA foreign_keys=ON");
        migrate();
    } catch (const StoreError& e) {
        sqlite3_close(db_);
        db_ = nullptr;
        throw StoreError(path + ": " + e.what());
    }
}

SqliteStore::~SqliteStore() {
    sqlite3_close(db_);
}

void SqliteStore::exec(const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string why = error ? error : sqlite3_errmsg(db_);
        sqlite3_free(error);
        throw StoreError(why);
    }
}

int SqliteStore::schemaVersion() {
    std::lock_guard lock(mutex_);
    Statement s(db_, "SELECT version FROM schema_version");
    return s.step() ? static_cast<int>(s.number(0)) : 0;
}

void SqliteStore::migrate() {
    // Another program may open the same new file at the same moment: the
    // write lock is taken first, then the version read.
    exec("BEGIN IMMEDIATE");
    try {
        exec("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)");
        int version = 0;
        {
            Statement s(db_, "SELECT version FROM schema_version");
            if (s.step()) version = static_cast<int>(s.number(0));
        }
        if (version > kSchemaVersion)
            throw StoreError("the database is of a newer version (" + std::to_string(version) +
                             ") than this program knows (" + std::to_string(kSchemaVersion) + ")");
        for (int v = version; v < kSchemaVersion; ++v) exec(kMigrations[v]);
        if (version == 0) {
            exec("INSERT INTO schema_version (version) VALUES (0)");
        }
        if (version != kSchemaVersion) {
            Statement s(db_, "UPDATE schema_version SET version = ?");
            s.bind(1, static_cast<long long>(kSchemaVersion));
            s.step();
        }
        // An index only, for a history read by result: files of every
        // version get it, and older programs still use them as they are.
        exec("CREATE INDEX IF NOT EXISTS records_result_end ON records(result, end_at)");
        exec("COMMIT");
    } catch (...) {
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

void SqliteStore::insert(const Record& r, bool forServer) {
    Statement s(db_,
                "INSERT INTO records (id, station, operator, port, board, start_at, end_at,"
                " result, code, serial, image_sha256, record)"
                " VALUES (?,?,?,?,?,?,?,?,?,?,?,?) ON CONFLICT(id) DO NOTHING");
    s.bind(1, r.id);
    bindTextOrNull(s, 2, r, "station");
    bindTextOrNull(s, 3, r, "operator");
    bindTextOrNull(s, 4, r, "port");
    bindNumberOrNull(s, 5, r, "board");
    bindTextOrNull(s, 6, r, "start");
    bindTextOrNull(s, 7, r, "end");
    bindTextOrNull(s, 8, r, "result");
    bindNumberOrNull(s, 9, r, "code");
    bindNumberOrNull(s, 10, r, "serial");
    bindTextOrNull(s, 11, r, "image_sha256");
    s.bind(12, recordText(r));
    s.step();
    if (forServer && sqlite3_changes(db_) == 1) {
        Statement o(db_, "INSERT INTO outbox (seq) VALUES (?)");
        o.bind(1, static_cast<long long>(sqlite3_last_insert_rowid(db_)));
        o.step();
    }
}

void SqliteStore::add(const Record& r, bool forServer) {
    std::lock_guard lock(mutex_);
    exec("BEGIN IMMEDIATE");
    try {
        insert(r, forServer);
        exec("COMMIT");
    } catch (const StoreError& e) {
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        throw StoreError(path_ + ": " + e.what());
    }
}

void SqliteStore::addAll(const std::vector<Record>& records) {
    std::lock_guard lock(mutex_);
    exec("BEGIN IMMEDIATE");
    try {
        for (const auto& r : records) insert(r, false);
        exec("COMMIT");
    } catch (const StoreError& e) {
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        throw StoreError(path_ + ": " + e.what());
    }
}

namespace {

// The filter's conditions, its values bound as ?1 to ?5.
std::string whereClause(const HistoryFilter& f) {
    std::string sql = " WHERE 1";
    if (f.serial) sql += " AND serial = ?1";
    if (f.port) sql += " AND port = ?2";
    if (f.since) sql += " AND end_at >= ?3";
    if (f.until) sql += " AND end_at < ?4";
    if (f.result) sql += " AND result = ?5";
    return sql;
}

void bindFilter(Statement& s, const HistoryFilter& f) {
    if (f.serial) s.bind(1, *f.serial);
    if (f.port) s.bind(2, *f.port);
    if (f.since) s.bind(3, *f.since);
    if (f.until) s.bind(4, *f.until);
    if (f.result) s.bind(5, *f.result);
}

}  // namespace

void SqliteStore::forEachText(const HistoryFilter& f,
                              const std::function<void(const std::string&)>& row) {
    const std::string sql = "SELECT record FROM records" + whereClause(f) + " ORDER BY end_at, seq";
    std::lock_guard lock(mutex_);
    // Row by row: a history of millions never lies here whole.
    Statement s(db_, sql.c_str());
    bindFilter(s, f);
    while (s.step()) row(s.text(0));
}

void SqliteStore::forPageText(const HistoryFilter& f, const HistoryPage& page,
                              const std::function<void(const std::string&)>& row) {
    // Along the index of the end time (or of the result and the end time);
    // the few records of a serial number are found by theirs and sorted
    // (the + keeps the end time's index from being walked whole for them).
    const char* order = page.oldestFirst ? " ASC" : " DESC";
    const std::string sql = "SELECT record FROM records" + whereClause(f) + " ORDER BY " +
                            (f.serial ? "+end_at" : "end_at") + order + ", seq" + order +
                            " LIMIT ?6 OFFSET ?7";
    std::vector<std::string> texts;
    {
        std::lock_guard lock(mutex_);
        Statement s(db_, sql.c_str());
        bindFilter(s, f);
        s.bind(6, std::max(0LL, page.limit));
        s.bind(7, std::max(0LL, page.offset));
        while (s.step()) texts.push_back(s.text(0));
    }
    for (const auto& t : texts) row(t);
}

long long SqliteStore::count(const HistoryFilter& f) {
    const std::string sql = "SELECT count(*) FROM records" + whereClause(f);
    std::lock_guard lock(mutex_);
    Statement s(db_, sql.c_str());
    bindFilter(s, f);
    return s.step() ? s.number(0) : 0;
}

bool SqliteStore::hasFinished(long long serial, const std::string& imageSha256) {
    std::lock_guard lock(mutex_);
    Statement s(db_,
                "SELECT 1 FROM records WHERE serial = ? AND image_sha256 = ?"
                " AND result = 'finished' LIMIT 1");
    s.bind(1, serial);
    s.bind(2, imageSha256);
    return s.step();
}

std::optional<Record> SqliteStore::byId(const std::string& id) {
    std::lock_guard lock(mutex_);
    Statement s(db_, "SELECT record FROM records WHERE id = ?");
    s.bind(1, id);
    if (!s.step()) return std::nullopt;
    return recordFromText(s.text(0));
}

void SqliteStore::replace(const Record& r, bool forServer) {
    std::lock_guard lock(mutex_);
    exec("BEGIN IMMEDIATE");
    try {
        Statement s(db_, "UPDATE records SET record = ? WHERE id = ?");
        s.bind(1, recordText(r));
        s.bind(2, r.id);
        s.step();
        if (forServer) {
            Statement o(db_,
                        "INSERT OR IGNORE INTO outbox (seq) SELECT seq FROM records WHERE id = ?");
            o.bind(1, r.id);
            o.step();
        }
        exec("COMMIT");
    } catch (const StoreError& e) {
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        throw StoreError(path_ + ": " + e.what());
    }
}

std::vector<Record> SqliteStore::waiting(int limit) {
    std::lock_guard lock(mutex_);
    Statement s(db_,
                "SELECT r.record FROM outbox o JOIN records r ON r.seq = o.seq"
                " ORDER BY o.seq LIMIT ?");
    s.bind(1, static_cast<long long>(limit));
    std::vector<Record> out;
    while (s.step()) out.push_back(recordFromText(s.text(0)));
    return out;
}

size_t SqliteStore::waitingCount() {
    std::lock_guard lock(mutex_);
    Statement s(db_, "SELECT count(*) FROM outbox");
    return s.step() ? static_cast<size_t>(s.number(0)) : 0;
}

void SqliteStore::sent(const std::vector<std::string>& ids) {
    std::lock_guard lock(mutex_);
    exec("BEGIN IMMEDIATE");
    try {
        Statement s(db_, "DELETE FROM outbox WHERE seq = (SELECT seq FROM records WHERE id = ?)");
        for (const auto& id : ids) {
            s.bind(1, id);
            s.step();
            sqlite3_reset(s.handle());
        }
        exec("COMMIT");
    } catch (const StoreError& e) {
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        throw StoreError(path_ + ": " + e.what());
    }
}

}  // namespace quillet::records
