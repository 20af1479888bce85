/*
 * Keeps a station's records in a SQLite file. The constructor opens it in write-ahead, fully
 * synced mode and runs the numbered migrations up to kSchemaVersion inside one write transaction.
 * Every public method takes mutex_ and uses the Statement wrapper, so SQLite failures become
 * StoreError, with the path added where a write rolls back. Record fields pass through bindRecord
 * and readRecord in kRecordColumnList's order, so those three must change together. Writes go as
 * batches of Change (add, put or flag) in one transaction, and a changed record meant for the
 * server also gets an outbox row, which waiting and sent read and clear.
 */
#include "records/SqliteStore.h"

#include <sqlite3.h>

#include <utility>

#include "records/WalCheckpointer.h"

namespace quillet::records {

namespace {

// The tables of each version, applied in turn from the file's own version.
// Version 1: the records. Version 2: the outbox of records a server still
// needs. Version 3: each field of a record in a column of its own (no longer
// one JSON text), and the mark of a board under way.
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

    "ALTER TABLE records ADD COLUMN location TEXT;"
    "ALTER TABLE records ADD COLUMN seconds REAL;"
    "ALTER TABLE records ADD COLUMN boot_version TEXT;"
    "ALTER TABLE records ADD COLUMN old_application TEXT;"
    "ALTER TABLE records ADD COLUMN new_application TEXT;"
    "ALTER TABLE records ADD COLUMN boot_image INTEGER;"
    "ALTER TABLE records ADD COLUMN updater_version TEXT;"
    "ALTER TABLE records ADD COLUMN new_boot_version TEXT;"
    "ALTER TABLE records ADD COLUMN image TEXT;"
    "ALTER TABLE records ADD COLUMN image_size INTEGER;"
    "ALTER TABLE records ADD COLUMN program TEXT;"
    "ALTER TABLE records ADD COLUMN duplicate_serial TEXT;"
    "ALTER TABLE records ADD COLUMN under_way TEXT;"
    "UPDATE records SET"
    " station = json_extract(record, '$.station'),"
    " operator = json_extract(record, '$.operator'),"
    " port = json_extract(record, '$.port'),"
    " location = json_extract(record, '$.location'),"
    " board = json_extract(record, '$.board'),"
    " start_at = json_extract(record, '$.start'),"
    " end_at = json_extract(record, '$.end'),"
    " seconds = json_extract(record, '$.seconds'),"
    " result = json_extract(record, '$.result'),"
    " code = json_extract(record, '$.code'),"
    " serial = json_extract(record, '$.serial'),"
    " boot_version = json_extract(record, '$.boot_version'),"
    " old_application = json_extract(record, '$.old_application'),"
    " new_application = json_extract(record, '$.new_application'),"
    " boot_image = json_type(record, '$.updater_version') IS NOT NULL"
    "  OR json_type(record, '$.new_boot_version') IS NOT NULL,"
    " updater_version = json_extract(record, '$.updater_version'),"
    " new_boot_version = json_extract(record, '$.new_boot_version'),"
    " image = json_extract(record, '$.image'),"
    " image_size = json_extract(record, '$.image_size'),"
    " image_sha256 = json_extract(record, '$.image_sha256'),"
    " program = json_extract(record, '$.program'),"
    " duplicate_serial = (SELECT group_concat(value, char(10))"
    "  FROM json_each(record, '$.duplicate_serial'));"
    "ALTER TABLE records DROP COLUMN record;",
};
// There is one text per version, and a file's version is the count of texts already applied, so a
// new version is a new text at the end plus a higher kSchemaVersion.
static_assert(std::size(kMigrations) == SqliteStore::kSchemaVersion);

// A record's columns, in the order bindRecord() and readRecord() take them.
const char* const kRecordColumnList =
    "id, port, location, board, start_at, end_at, seconds, result, code, serial,"
    " boot_version, old_application, new_application, boot_image, updater_version,"
    " new_boot_version, image, image_size, image_sha256, program, station, operator,"
    " duplicate_serial";
// This must equal the number of names in kRecordColumnList; the placeholder count and the
// under_way parameter's number are derived from it.
constexpr int kRecordColumns = 23;

// duplicate_serial: the ports one a line (a port's name has no line end).
constexpr char kPortSeparator = '\n';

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
        // The low byte is the primary result code, so extended busy codes count as busy too; with
        // 10 ms pauses, it makes 1001 tries before it throws.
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
        // SQLITE_TRANSIENT makes SQLite copy the text, so a temporary string may end before the
        // step.
        check(sqlite3_bind_text(stmt_, i, text.data(), static_cast<int>(text.size()),
                                SQLITE_TRANSIENT));
    }
    void bind(int i, long long n) { check(sqlite3_bind_int64(stmt_, i, n)); }
    void bind(int i, double x) { check(sqlite3_bind_double(stmt_, i, x)); }
    void bindNull(int i) { check(sqlite3_bind_null(stmt_, i)); }
    void bind(int i, const std::optional<std::string>& text) {
        if (text)
            bind(i, *text);
        else
            bindNull(i);
    }
    void bind(int i, const std::optional<long long>& n) {
        if (n)
            bind(i, *n);
        else
            bindNull(i);
    }
    // True while there is a row.
    bool step() {
        const int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        // Any other code, such as a constraint failure or a busy timeout, becomes a StoreError.
        throw StoreError(sqlite3_errmsg(db_));
    }
    void reset() {
        sqlite3_reset(stmt_);
        // Clearing the bindings turns every parameter back to NULL before the next change binds
        // its own.
        sqlite3_clear_bindings(stmt_);
    }
    bool null(int col) { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }
    std::string text(int col) {
        const auto* t = sqlite3_column_text(stmt_, col);
        // The length comes from sqlite3_column_bytes, so a NULL column gives an empty string here;
        // optionalText keeps NULL apart from it.
        return t ? std::string(reinterpret_cast<const char*>(t),
                               static_cast<size_t>(sqlite3_column_bytes(stmt_, col)))
                 : std::string();
    }
    std::optional<std::string> optionalText(int col) {
        if (null(col)) return std::nullopt;
        return text(col);
    }
    long long number(int col) { return sqlite3_column_int64(stmt_, col); }
    double real(int col) { return sqlite3_column_double(stmt_, col); }
    sqlite3_stmt* handle() { return stmt_; }

  private:
    void check(int rc) {
        if (rc != SQLITE_OK) throw StoreError(sqlite3_errmsg(db_));
    }
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

// Parameters `first` .. `first` + kRecordColumns - 1, in kRecordColumnList's order.
void bindRecord(Statement& s, int first, const Record& r) {
    int i = first;
    s.bind(i++, r.id);
    s.bind(i++, r.port);
    s.bind(i++, r.location);
    s.bind(i++, r.board);
    s.bind(i++, r.start);
    s.bind(i++, r.end);
    s.bind(i++, r.seconds);
    s.bind(i++, r.result);
    s.bind(i++, r.code);
    s.bind(i++, r.serial);
    s.bind(i++, r.bootVersion);
    s.bind(i++, r.oldApplication);
    s.bind(i++, r.newApplication);
    // Stored as 0 or 1, and read back as nonzero.
    s.bind(i++, static_cast<long long>(r.bootImage));
    s.bind(i++, r.updaterVersion);
    s.bind(i++, r.newBootVersion);
    s.bind(i++, r.image);
    s.bind(i++, r.imageSize);
    s.bind(i++, r.imageSha256);
    s.bind(i++, r.program);
    s.bind(i++, r.station);
    s.bind(i++, r.operatorName);
    // An empty list is stored as NULL, not as empty text, so an IS NOT NULL test means at least
    // one port.
    if (r.duplicateSerial.empty()) {
        s.bindNull(i++);
    } else {
        std::string ports;
        for (const auto& p : r.duplicateSerial)
            ports += (ports.empty() ? "" : std::string(1, kPortSeparator)) + p;
        s.bind(i++, ports);
    }
}

// Columns `first` ... of a row selected with kRecordColumnList.
Record readRecord(Statement& s, int first) {
    Record r;
    int c = first;
    r.id = s.text(c++);
    r.port = s.text(c++);
    r.location = s.optionalText(c++);
    r.board = s.number(c++);
    r.start = s.text(c++);
    r.end = s.text(c++);
    r.seconds = s.real(c++);
    r.result = s.text(c++);
    r.code = s.number(c++);
    // A NULL serial leaves r.serial unset; the column counter moves on in both cases.
    if (!s.null(c)) r.serial = s.number(c);
    ++c;
    r.bootVersion = s.optionalText(c++);
    r.oldApplication = s.optionalText(c++);
    r.newApplication = s.optionalText(c++);
    r.bootImage = s.number(c++) != 0;
    r.updaterVersion = s.optionalText(c++);
    r.newBootVersion = s.optionalText(c++);
    r.image = s.text(c++);
    r.imageSize = s.number(c++);
    r.imageSha256 = s.text(c++);
    r.program = s.text(c++);
    r.station = s.text(c++);
    r.operatorName = s.optionalText(c++);
    if (!s.null(c)) {
        const std::string ports = s.text(c);
        // Splits on line ends: text without one gives a single port, and "a\nb" gives a and b.
        for (size_t at = 0;;) {
            const size_t next = ports.find(kPortSeparator, at);
            r.duplicateSerial.push_back(ports.substr(at, next - at));
            if (next == std::string::npos) break;
            at = next + 1;
        }
    }
    return r;
}

// placeholders(3) gives "?,?,?".
std::string placeholders(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += i ? ",?" : "?";
    return s;
}

}  // namespace

SqliteStore::SqliteStore(const std::string& path) : path_(path) {
    const int rc = sqlite3_open_v2(
        path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
        nullptr);
    if (rc != SQLITE_OK) {
        // db_ may be null when no handle could be made, so the message then comes from the result
        // code alone.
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
    // The checkpointer is destroyed before the connection it was given is closed.
    checkpointer_.reset();
    sqlite3_close(db_);
}

void SqliteStore::checkpointAside() {
    std::lock_guard lock(mutex_);
    // A store has at most one checkpointer, so later calls do nothing.
    if (checkpointer_) return;
    try {
        checkpointer_ = std::make_unique<WalCheckpointer>(db_, path_, kBusyTimeoutMs);
    } catch (const StoreError& e) {
        throw StoreError(path_ + ": " + e.what());
    }
}

int SqliteStore::checkpointsAside() const {
    return checkpointer_ ? checkpointer_->checkpointsAside() : 0;
}

int SqliteStore::checkpointsInline() const {
    return checkpointer_ ? checkpointer_->checkpointsInline() : 0;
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
    // A file whose schema_version table has no row counts as version 0.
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
        // A file written by a newer program is refused rather than changed.
        if (version > kSchemaVersion)
            throw StoreError("the database is of a newer version (" + std::to_string(version) +
                             ") than this program knows (" + std::to_string(kSchemaVersion) + ")");
        // A version-1 file runs kMigrations[1] and kMigrations[2], and its row is then set to 3.
        for (int v = version; v < kSchemaVersion; ++v) exec(kMigrations[v]);
        if (version == 0) {
            // A new file's table has no row yet, and the UPDATE below needs one to change.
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
        // The few marked records, found at every start without a look at the rest.
        exec("CREATE INDEX IF NOT EXISTS records_under_way ON records(under_way)"
             " WHERE under_way IS NOT NULL");
        exec("COMMIT");
    } catch (...) {
        // A failing rollback is ignored, so the error rethrown is the first one.
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

namespace {

// ?1 is the port and ?2 the id. Wrapping both the list and the port in line ends makes instr match
// whole lines only, so port a1 is not taken as present in a list holding a10. A repeated port
// changes no row, so no outbox row follows.
const char* const kFlagSql =
    "UPDATE records SET duplicate_serial = CASE WHEN duplicate_serial IS NULL"
    " THEN ?1 ELSE duplicate_serial || char(10) || ?1 END"
    " WHERE id = ?2 AND (duplicate_serial IS NULL OR"
    " instr(char(10) || duplicate_serial || char(10), char(10) || ?1 || char(10)) = 0)";

const std::string& addSql() {
    // The text is built once; a record whose id is already stored is left untouched, and
    // sqlite3_changes then reports 0.
    static const std::string sql = std::string("INSERT INTO records (") + kRecordColumnList +
                                   ", under_way) VALUES (" + placeholders(kRecordColumns + 1) +
                                   ") ON CONFLICT(id) DO NOTHING";
    return sql;
}

const std::string& putSql() {
    static const std::string sql = [] {
        std::string text = std::string("INSERT INTO records (") + kRecordColumnList +
                           ", under_way) VALUES (" + placeholders(kRecordColumns + 1) +
                           ") ON CONFLICT(id) DO UPDATE SET under_way = excluded.under_way";
        const std::string columns = kRecordColumnList;
        for (size_t at = 0; at < columns.size();) {
            size_t next = columns.find(',', at);
            if (next == std::string::npos) next = columns.size();
            std::string name = columns.substr(at, next - at);
            // Strips the space that each name after a comma begins with.
            name.erase(0, name.find_first_not_of(' '));
            if (name != "id") text += ", " + name + " = excluded." + name;
            at = next + 1;
        }
        return text;
    }();
    return sql;
}

// The statements of a batch, each prepared once for all of its changes.
struct Writes {
    explicit Writes(sqlite3* db)
        : add(db, addSql().c_str()),
          put(db, putSql().c_str()),
          flag(db, kFlagSql),
          outbox(db, "INSERT OR IGNORE INTO outbox (seq) SELECT seq FROM records WHERE id = ?") {}
    Statement add, put, flag, outbox;
};

void apply(sqlite3* db_, Writes& w, const SqliteStore::Change& c) {
    using Kind = SqliteStore::Change::Kind;
    const Record& r = c.record;
    // Each kind has its own statement, prepared once in Writes and reset after every change of the
    // batch.
    Statement& s = c.kind == Kind::Flag ? w.flag : c.kind == Kind::Add ? w.add : w.put;
    if (c.kind == Kind::Flag) {
        // Unless the record names the port already.
        s.bind(1, c.port);
        s.bind(2, r.id);
    } else {
        bindRecord(s, 1, r);
        if (c.underWay.empty())
            s.bindNull(kRecordColumns + 1);
        else
            s.bind(kRecordColumns + 1, c.underWay);
    }
    s.step();
    s.reset();
    // sqlite3_changes counts the statement just run, so only a record really inserted, updated or
    // newly flagged is queued; INSERT OR IGNORE keeps one outbox row per record.
    if (c.forServer && sqlite3_changes(db_) == 1) {
        w.outbox.bind(1, r.id);
        w.outbox.step();
        w.outbox.reset();
    }
}

}  // namespace

// All changes commit together or, on a StoreError, none do.
void SqliteStore::commit(const std::vector<Change>& changes) {
    std::lock_guard lock(mutex_);
    exec("BEGIN IMMEDIATE");
    try {
        Writes w(db_);
        for (const auto& c : changes) apply(db_, w, c);
        exec("COMMIT");
    } catch (const StoreError& e) {
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        throw StoreError(path_ + ": " + e.what());
    }
}

void SqliteStore::add(const Record& r, bool forServer) {
    Change c;
    c.record = r;
    c.forServer = forServer;
    commit({c});
}

void SqliteStore::addAll(const std::vector<Record>& records) {
    std::vector<Change> changes(records.size());
    // Each record goes in with the defaults of Change, as add() uses them.
    for (size_t i = 0; i < records.size(); ++i) changes[i].record = records[i];
    commit(changes);
}

void SqliteStore::replace(const Record& r, bool forServer) {
    Change c;
    c.kind = Change::Kind::Put;
    c.record = r;
    c.forServer = forServer;
    commit({c});
}

namespace {

// The filter's conditions, its values bound as ?1 to ?5.
std::string whereClause(const HistoryFilter& f) {
    // "WHERE 1" lets every condition start with AND; each value keeps its fixed parameter number,
    // so bindFilter binds only the ones present.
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

void SqliteStore::forEach(const HistoryFilter& f, const std::function<void(const Record&)>& row) {
    const std::string sql = std::string("SELECT ") + kRecordColumnList + " FROM records" +
                            whereClause(f) + " ORDER BY end_at, seq";
    std::lock_guard lock(mutex_);
    // Row by row: a history of millions never lies here whole.
    Statement s(db_, sql.c_str());
    bindFilter(s, f);
    while (s.step()) row(readRecord(s, 0));
}

void SqliteStore::forPage(const HistoryFilter& f, const HistoryPage& page,
                          const std::function<void(const Record&)>& row) {
    // Along the index of the end time (or of the result and the end time);
    // the few records of a serial number are found by theirs and sorted
    // (the + keeps the end time's index from being walked whole for them).
    const char* order = page.oldestFirst ? " ASC" : " DESC";
    // For a serial, the + makes end_at an expression, so SQLite sorts the few rows it finds by the
    // serial index instead of walking the end-time index.
    const std::string sql = std::string("SELECT ") + kRecordColumnList + " FROM records" +
                            whereClause(f) + " ORDER BY " + (f.serial ? "+end_at" : "end_at") +
                            order + ", seq" + order + " LIMIT ?6 OFFSET ?7";
    std::vector<Record> records;
    {
        std::lock_guard lock(mutex_);
        Statement s(db_, sql.c_str());
        bindFilter(s, f);
        // SQLite takes a negative LIMIT as no limit; raised to 0, it gives no rows.
        s.bind(6, std::max(0LL, page.limit));
        s.bind(7, std::max(0LL, page.offset));
        while (s.step()) records.push_back(readRecord(s, 0));
    }
    // Rows are gathered under the lock and handed out after it is released, so the callback runs
    // without holding mutex_.
    for (const auto& r : records) row(r);
}

void SqliteStore::forPageText(const HistoryFilter& f, const HistoryPage& page,
                              const std::function<void(const std::string&)>& row) {
    forPage(f, page, [&row](const Record& r) { row(recordText(r)); });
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
    // True only when a finished record has this serial and image, and no record of this serial
    // carries a duplicate port.
    Statement s(db_,
                "SELECT EXISTS (SELECT 1 FROM records WHERE serial = ?1 AND image_sha256 = ?2"
                " AND result = 'finished') AND NOT EXISTS (SELECT 1 FROM records"
                " WHERE serial = ?1 AND duplicate_serial IS NOT NULL)");
    s.bind(1, serial);
    s.bind(2, imageSha256);
    return s.step() && s.number(0) != 0;
}

std::optional<Record> SqliteStore::byId(const std::string& id) {
    std::lock_guard lock(mutex_);
    Statement s(
        db_, (std::string("SELECT ") + kRecordColumnList + " FROM records WHERE id = ?").c_str());
    s.bind(1, id);
    if (!s.step()) return std::nullopt;
    return readRecord(s, 0);
}

std::vector<std::pair<Record, std::string>> SqliteStore::underWay() {
    std::lock_guard lock(mutex_);
    Statement s(db_, (std::string("SELECT under_way, ") + kRecordColumnList +
                      " FROM records WHERE under_way IS NOT NULL ORDER BY seq")
                         .c_str());
    std::vector<std::pair<Record, std::string>> out;
    while (s.step()) out.emplace_back(readRecord(s, 1), s.text(0));
    return out;
}

// Clears the marks of these ids in one transaction and, when forServer is set, queues each of them
// for the server; an unknown id changes nothing.
void SqliteStore::ended(const std::vector<std::string>& ids, bool forServer) {
    std::lock_guard lock(mutex_);
    exec("BEGIN IMMEDIATE");
    try {
        Statement s(db_, "UPDATE records SET under_way = NULL WHERE id = ?");
        Statement o(db_, "INSERT OR IGNORE INTO outbox (seq) SELECT seq FROM records WHERE id = ?");
        for (const auto& id : ids) {
            s.bind(1, id);
            s.step();
            s.reset();
            if (!forServer) continue;
            o.bind(1, id);
            o.step();
            o.reset();
        }
        exec("COMMIT");
    } catch (const StoreError& e) {
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        throw StoreError(path_ + ": " + e.what());
    }
}

void SqliteStore::unmark(const std::string& mark) {
    std::lock_guard lock(mutex_);
    // Every record carrying this mark is cleared by one statement, with no explicit transaction.
    Statement s(db_, "UPDATE records SET under_way = NULL WHERE under_way = ?");
    s.bind(1, mark);
    s.step();
}

std::vector<Record> SqliteStore::waiting(int limit) {
    std::lock_guard lock(mutex_);
    Statement s(db_, (std::string("SELECT ") + kRecordColumnList +
                      " FROM outbox o JOIN records r ON r.seq = o.seq ORDER BY o.seq LIMIT ?")
                         .c_str());
    s.bind(1, static_cast<long long>(limit));
    std::vector<Record> out;
    while (s.step()) out.push_back(readRecord(s, 0));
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
        // An id with no record gives a NULL seq, which matches no outbox row.
        Statement s(db_, "DELETE FROM outbox WHERE seq = (SELECT seq FROM records WHERE id = ?)");
        for (const auto& id : ids) {
            s.bind(1, id);
            s.step();
            s.reset();
        }
        exec("COMMIT");
    } catch (const StoreError& e) {
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        throw StoreError(path_ + ": " + e.what());
    }
}

}  // namespace quillet::records
