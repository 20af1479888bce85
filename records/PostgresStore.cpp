#include "records/PostgresStore.h"

#include <libpq-fe.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <utility>

#include "records/SocketWait.h"
#include "records/StationDatabase.h"

namespace quillet::records {

namespace {

// The server's side of a call that takes too long: a statement or a lock wait
// ends there too, not only at the station. Keepalives find a network that went
// silent while the connection waits.
constexpr const char* kKeys[] = {"connect_timeout",    "keepalives",       "keepalives_idle",
                                 "keepalives_interval", "keepalives_count", "options",
                                 "application_name",    "dbname",           nullptr};

const char* const kSchema =
    "CREATE TABLE IF NOT EXISTS quillet_schema_version (version INTEGER NOT NULL);"
    "CREATE TABLE IF NOT EXISTS quillet_records ("
    " seq BIGSERIAL PRIMARY KEY,"
    " id TEXT NOT NULL UNIQUE,"
    " station TEXT, operator TEXT, port TEXT, board INTEGER,"
    " start_at TIMESTAMPTZ, end_at TIMESTAMPTZ, result TEXT, code INTEGER, serial BIGINT,"
    " image_sha256 TEXT,"
    " record JSON NOT NULL,"
    " received_at TIMESTAMPTZ NOT NULL DEFAULT now());"
    "CREATE INDEX IF NOT EXISTS quillet_records_serial ON quillet_records(serial);"
    "CREATE INDEX IF NOT EXISTS quillet_records_end ON quillet_records(end_at);"
    "CREATE INDEX IF NOT EXISTS quillet_records_result_end ON quillet_records(result, end_at);"
    "INSERT INTO quillet_schema_version (version)"
    " SELECT 1 WHERE NOT EXISTS (SELECT 1 FROM quillet_schema_version);";

using Result = std::unique_ptr<PGresult, decltype(&PQclear)>;

std::string oneLineError(const char* text) {
    std::string s = text ? text : "";
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    for (char& c : s)
        if (c == '\n' || c == '\t') c = ' ';
    return s;
}

std::string secondsText(std::chrono::milliseconds limit) {
    char text[32];
    std::snprintf(text, sizeof text, "%g s", static_cast<double>(limit.count()) / 1000.0);
    return text;
}

// A field's text for a parameter, or null.
struct Param {
    std::string value;
    bool null = true;
};

Param param(const std::string& text) {
    return {text, false};
}
Param param(long long n) {
    return {std::to_string(n), false};
}
Param param(const std::optional<std::string>& text) {
    return text ? param(*text) : Param{};
}
Param param(const std::optional<long long>& n) {
    return n ? param(*n) : Param{};
}

// The filter's conditions, their values added to `args` ($1, $2, ...).
std::string whereClause(const HistoryFilter& f, std::vector<std::string>& args) {
    std::string sql = " WHERE true";
    const auto arg = [&args](std::string value, const char* type) {
        args.push_back(std::move(value));
        return "$" + std::to_string(args.size()) + type;
    };
    if (f.serial) sql += " AND serial = " + arg(std::to_string(*f.serial), "::bigint");
    if (f.port) sql += " AND port = " + arg(*f.port, "");
    if (f.since) sql += " AND end_at >= " + arg(*f.since, "::timestamptz");
    if (f.until) sql += " AND end_at < " + arg(*f.until, "::timestamptz");
    if (f.result) sql += " AND result = " + arg(*f.result, "");
    return sql;
}

std::vector<const char*> argValues(const std::vector<std::string>& args) {
    std::vector<const char*> values;
    for (const auto& a : args) values.push_back(a.c_str());
    return values;
}

}  // namespace

// One call on the connection, within its time limit: every wait for the
// server polls its socket until the call's deadline (or the store's stopBy).
class PostgresStore::Call {
  public:
    explicit Call(PostgresStore& store) : store_(store) { restart(); }

    // The limit counts again from now (a history's next row).
    void restart() { deadline_ = Clock::now() + store_.limit_; }

    // Gives up: the connection is dropped (a server that answers late finds
    // nobody), the reason thrown.
    [[noreturn]] void fail(const std::string& why) {
        store_.drop();
        throw StoreError("server " + store_.where() + ": " + why);
    }
    [[noreturn]] void failConnection() { fail(oneLineError(PQerrorMessage(store_.conn_))); }

    // Until the socket is ready to be read or written, as asked.
    void wait(bool read, bool write) {
        for (;;) {
            const auto stopAt = Clock::time_point(Clock::duration(store_.stopBy_.load()));
            const auto end = std::min(deadline_, stopAt);
            const auto now = Clock::now();
            if (now >= end)
                fail(end == stopAt && stopAt < deadline_
                         ? std::string("given up: the program is ending")
                         : "no answer within " + secondsText(store_.limit_));
            // Short slices: a stopBy() given meanwhile takes effect soon.
            const auto slice = std::clamp<long long>(
                std::chrono::ceil<std::chrono::milliseconds>(end - now).count(), 1, 50);
            const int socket = PQsocket(store_.conn_);
            if (socket < 0) fail("the connection is gone");
            std::string error;
            switch (waitForSocket(socket, read, write, static_cast<int>(slice), error)) {
                case SocketWait::Ready: return;
                case SocketWait::TimedOut: break;
                case SocketWait::Failed: fail(error);
            }
        }
    }

    // A command sent: waits until the whole of it is out.
    void sent(int ok) {
        if (!ok) failConnection();
        for (;;) {
            const int r = PQflush(store_.conn_);
            if (r == 0) return;
            if (r < 0) failConnection();
            wait(true, true);
            if (!PQconsumeInput(store_.conn_)) failConnection();
        }
    }

    // The next result of the command, nothing after the last.
    Result next() {
        while (PQisBusy(store_.conn_)) {
            wait(true, false);
            if (!PQconsumeInput(store_.conn_)) failConnection();
        }
        return Result(PQgetResult(store_.conn_), &PQclear);
    }

    // Every result of the command sent; each must be one of success.
    void finish(const std::string& what = "") {
        while (Result r = next()) {
            const auto status = PQresultStatus(r.get());
            if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
                fail(what + oneLineError(PQresultErrorMessage(r.get())));
        }
    }

    void exec(const char* sql, const std::string& what = "") {
        sent(PQsendQuery(store_.conn_, sql));
        finish(what);
    }

  private:
    PostgresStore& store_;
    Clock::time_point deadline_;
};

PostgresStore::PostgresStore(std::string conninfo, std::chrono::milliseconds limit)
    : conninfo_(std::move(conninfo)), limit_(limit) {}

PostgresStore::~PostgresStore() {
    drop();
}

bool PostgresStore::isServerUrl(const std::string& text) {
    return records::isServerUrl(text);
}

std::string PostgresStore::where() const {
    return maskedUrl(conninfo_);
}

void PostgresStore::stopBy(Clock::time_point t) {
    stopBy_ = t.time_since_epoch().count();
}

void PostgresStore::drop() {
    if (conn_) {
        // The goodbye is never waited for.
        PQsetnonblocking(conn_, 1);
        PQfinish(conn_);
    }
    conn_ = nullptr;
}

void PostgresStore::connect(Call& call) {
    if (conn_ && PQstatus(conn_) == CONNECTION_OK) return;
    drop();
    // The defaults first: what the URI gives overrides them.
    const std::string seconds =
        std::to_string(std::max<long long>(2, (limit_.count() + 999) / 1000));
    const std::string serverSide = "-c statement_timeout=" + std::to_string(limit_.count()) +
                                   " -c idle_in_transaction_session_timeout=" +
                                   std::to_string(limit_.count());
    const char* values[] = {seconds.c_str(),    "1",       "10",  "5", "3",
                            serverSide.c_str(), "quillet", conninfo_.c_str(), nullptr};
    conn_ = PQconnectStartParams(kKeys, values, 1);
    if (!conn_) throw StoreError("server " + where() + ": out of memory");
    if (PQstatus(conn_) == CONNECTION_BAD) call.failConnection();
    for (PostgresPollingStatusType st = PGRES_POLLING_WRITING;;) {
        if (st == PGRES_POLLING_OK) break;
        if (st == PGRES_POLLING_FAILED) call.failConnection();
        call.wait(st == PGRES_POLLING_READING, st != PGRES_POLLING_READING);
        st = PQconnectPoll(conn_);
    }
    PQsetnonblocking(conn_, 1);
    // The server's notices ("relation ... already exists, skipping") are not
    // for the station's operator.
    PQsetNoticeProcessor(
        conn_, [](void*, const char*) {}, nullptr);
    // Stations that start together make the tables once: the first takes the lock.
    call.exec((std::string("BEGIN; SELECT pg_advisory_xact_lock(7412803); ") + kSchema + "COMMIT;")
                  .c_str(),
              "cannot make the tables: ");
}

void PostgresStore::add(const Record& rec) {
    std::lock_guard lock(mutex_);
    Call call(*this);
    connect(call);
    insert(call, rec);
}

void PostgresStore::addAll(const std::vector<Record>& records) {
    std::lock_guard lock(mutex_);
    Call call(*this);
    connect(call);
    // A failure drops the connection: the server forgets the transaction.
    call.exec("BEGIN");
    for (const auto& r : records) insert(call, r);
    call.exec("COMMIT");
}

void PostgresStore::insert(Call& call, const Record& rec) {
    const Param params[12] = {param(rec.id),     param(rec.station), param(rec.operatorName),
                              param(rec.port),   param(rec.board),   param(rec.start),
                              param(rec.end),    param(rec.result),  param(rec.code),
                              param(rec.serial), param(rec.imageSha256), param(recordText(rec))};
    const char* values[12];
    for (int i = 0; i < 12; ++i) values[i] = params[i].null ? nullptr : params[i].value.c_str();
    call.sent(PQsendQueryParams(conn_,
                                "INSERT INTO quillet_records (id, station, operator, port, board,"
                                " start_at, end_at, result, code, serial, image_sha256, record)"
                                " VALUES ($1,$2,$3,$4,$5::integer,$6::timestamptz,"
                                "$7::timestamptz,$8,$9::integer,$10::bigint,$11,$12::json)"
                                // The station's latest word on a record (a flag
                                // added later) replaces what the server has.
                                " ON CONFLICT (id) DO UPDATE SET record = EXCLUDED.record"
                                " WHERE quillet_records.record::text <> EXCLUDED.record::text",
                                12, nullptr, values, nullptr, nullptr, 0));
    call.finish();
}

bool PostgresStore::hasFinished(long long serial, const std::string& imageSha256) {
    std::lock_guard lock(mutex_);
    Call call(*this);
    connect(call);
    const std::string serialText = std::to_string(serial);
    const char* values[] = {serialText.c_str(), imageSha256.c_str()};
    call.sent(PQsendQueryParams(conn_,
                                "SELECT 1 FROM quillet_records WHERE serial = $1::bigint AND"
                                " image_sha256 = $2 AND result = 'finished' AND NOT EXISTS"
                                // A clone's record says nothing of this board.
                                " (SELECT 1 FROM quillet_records WHERE serial = $1::bigint AND"
                                " record->'duplicate_serial' IS NOT NULL) LIMIT 1",
                                2, nullptr, values, nullptr, nullptr, 0));
    bool found = false;
    while (Result r = call.next()) {
        if (PQresultStatus(r.get()) != PGRES_TUPLES_OK)
            call.fail(oneLineError(PQresultErrorMessage(r.get())));
        found = found || PQntuples(r.get()) > 0;
    }
    return found;
}

namespace {

// A record's fields as the server reads them from its JSON, one column each
// (the JSON parsed once, at the server): the reading at the station needs no
// parse. `inner` is the query of the rows (record, end_at, seq), `order` their
// order.
std::string typedSelect(const std::string& inner, const char* order) {
    return "SELECT r.id, r.port, r.location, r.board, r.start, r.\"end\", r.seconds, r.result,"
           " r.code, r.serial, r.boot_version, r.old_application, r.new_application,"
           " q.record->'updater_version' IS NOT NULL, r.updater_version, r.new_boot_version,"
           " r.image, r.image_size, r.image_sha256, r.program, r.station, r.operator,"
           " r.duplicate_serial::text FROM (" +
           inner +
           ") q CROSS JOIN LATERAL json_to_record(q.record) AS r(id text, port text, location"
           " text, board bigint, start text, \"end\" text, seconds float8, result text, code"
           " bigint, serial bigint, boot_version text, old_application text, new_application text,"
           " updater_version text, new_boot_version text, image text, image_size bigint,"
           " image_sha256 text, program text, station text, operator text, duplicate_serial"
           " json) ORDER BY q.end_at" +
           order + ", q.seq" + order;
}

Record typedRecord(const PGresult* r, int row) {
    int column = 0;
    const auto text = [&]() -> std::optional<std::string> {
        const int c = column++;
        if (PQgetisnull(r, row, c)) return std::nullopt;
        return std::string(PQgetvalue(r, row, c), static_cast<size_t>(PQgetlength(r, row, c)));
    };
    const auto number = [&]() -> std::optional<long long> {
        const int c = column++;
        if (PQgetisnull(r, row, c)) return std::nullopt;
        return std::strtoll(PQgetvalue(r, row, c), nullptr, 10);
    };
    Record out;
    out.id = text().value_or("");
    out.port = text().value_or("");
    out.location = text();
    out.board = number().value_or(0);
    out.start = text().value_or("");
    out.end = text().value_or("");
    if (const auto seconds = text()) out.seconds = std::strtod(seconds->c_str(), nullptr);
    out.result = text().value_or("");
    out.code = number().value_or(0);
    out.serial = number();
    out.bootVersion = text();
    out.oldApplication = text();
    out.newApplication = text();
    out.bootImage = text().value_or("f") == "t";
    out.updaterVersion = text();
    out.newBootVersion = text();
    out.image = text().value_or("");
    out.imageSize = number().value_or(0);
    out.imageSha256 = text().value_or("");
    out.program = text().value_or("");
    out.station = text().value_or("");
    out.operatorName = text();
    if (const auto ports = text(); ports && *ports != "null") {
        // A few boards' only: a JSON list of port names.
        try {
            for (const auto& p : nlohmann::json::parse(*ports))
                if (p.is_string()) out.duplicateSerial.push_back(p.get<std::string>());
        } catch (const nlohmann::json::exception&) {
        }
    }
    return out;
}

}  // namespace

void PostgresStore::streamRows(const std::string& sql, const std::vector<std::string>& args,
                               const std::function<void(const PGresult*)>& row) {
    std::lock_guard lock(mutex_);
    Call call(*this);
    connect(call);
    const auto values = argValues(args);
    // A history of millions takes longer than one statement may: the limit
    // here is the one between rows, at the station.
    call.exec("SET statement_timeout = 0");
    call.sent(PQsendQueryParams(conn_, sql.c_str(), static_cast<int>(values.size()), nullptr,
                                values.data(), nullptr, nullptr, 0));
    // Row by row as the server sends them.
    if (!PQsetSingleRowMode(conn_)) call.failConnection();
    while (Result r = call.next()) {
        const auto status = PQresultStatus(r.get());
        if (status == PGRES_TUPLES_OK) continue;  // the end
        if (status != PGRES_SINGLE_TUPLE) call.fail(oneLineError(PQresultErrorMessage(r.get())));
        // The rows' reader (a pipe) may take its time: the server's limit
        // counts from the next wait for it.
        try {
            row(r.get());
        } catch (...) {
            drop();  // the rest of the rows are not read
            throw;
        }
        call.restart();
    }
    call.exec("RESET statement_timeout");
}

void PostgresStore::forEach(const HistoryFilter& f,
                            const std::function<void(const Record&)>& row) {
    std::vector<std::string> args;
    const std::string sql = typedSelect(
        "SELECT record, end_at, seq FROM quillet_records" + whereClause(f, args), "");
    streamRows(sql, args, [&row](const PGresult* r) { row(typedRecord(r, 0)); });
}

void PostgresStore::forEachText(const HistoryFilter& f,
                                const std::function<void(const std::string&)>& row) {
    // json (not jsonb) keeps the text as sent, its keys in their order.
    std::vector<std::string> args;
    const std::string sql =
        "SELECT record::text FROM quillet_records" + whereClause(f, args) + " ORDER BY end_at, seq";
    streamRows(sql, args, [&row](const PGresult* r) {
        row(std::string(PQgetvalue(r, 0, 0), static_cast<size_t>(PQgetlength(r, 0, 0))));
    });
}

namespace {

// The rows of one page: the filter's, in the page's order, limited.
std::string pageQuery(const std::string& columns, const HistoryFilter& f, const HistoryPage& page,
                      std::vector<std::string>& args) {
    const char* order = page.oldestFirst ? " ASC" : " DESC";
    std::string sql = "SELECT " + columns + " FROM quillet_records" + whereClause(f, args) +
                      " ORDER BY end_at" + order + ", seq" + order;
    args.push_back(std::to_string(std::max(0LL, page.limit)));
    sql += " LIMIT $" + std::to_string(args.size()) + "::bigint";
    args.push_back(std::to_string(std::max(0LL, page.offset)));
    sql += " OFFSET $" + std::to_string(args.size()) + "::bigint";
    return sql;
}

}  // namespace

void PostgresStore::forPage(const HistoryFilter& f, const HistoryPage& page,
                            const std::function<void(const Record&)>& row) {
    std::vector<std::string> args;
    const std::string sql = typedSelect(pageQuery("record, end_at, seq", f, page, args),
                                        page.oldestFirst ? " ASC" : " DESC");
    std::vector<Record> records;  // a page: the rows handed over once the call is done
    streamRows(sql, args, [&records](const PGresult* r) { records.push_back(typedRecord(r, 0)); });
    for (const auto& r : records) row(r);
}

void PostgresStore::forPageText(const HistoryFilter& f, const HistoryPage& page,
                                const std::function<void(const std::string&)>& row) {
    std::vector<std::string> args;
    const std::string sql = pageQuery("record::text", f, page, args);
    std::vector<std::string> texts;
    streamRows(sql, args, [&texts](const PGresult* r) {
        texts.emplace_back(PQgetvalue(r, 0, 0), static_cast<size_t>(PQgetlength(r, 0, 0)));
    });
    for (const auto& t : texts) row(t);
}

long long PostgresStore::count(const HistoryFilter& f) {
    std::lock_guard lock(mutex_);
    Call call(*this);
    connect(call);
    std::vector<std::string> args;
    const std::string sql = "SELECT count(*) FROM quillet_records" + whereClause(f, args);
    const auto values = argValues(args);
    call.sent(PQsendQueryParams(conn_, sql.c_str(), static_cast<int>(values.size()), nullptr,
                                values.data(), nullptr, nullptr, 0));
    long long n = 0;
    while (Result r = call.next()) {
        if (PQresultStatus(r.get()) != PGRES_TUPLES_OK)
            call.fail(oneLineError(PQresultErrorMessage(r.get())));
        if (PQntuples(r.get()) > 0) n = std::stoll(PQgetvalue(r.get(), 0, 0));
    }
    return n;
}

}  // namespace quillet::records
