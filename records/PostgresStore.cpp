#include "records/PostgresStore.h"

#include <libpq-fe.h>

#include <memory>
#include <utility>

namespace quillet::records {

namespace {

// A server that does not answer is given up after so many seconds, unless
// the URI says otherwise: the records then wait at the station.
constexpr const char* kConnectTimeoutSeconds = "5";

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

// A field's text for a parameter, or null.
struct Param {
    std::string value;
    bool null = true;
};

Param textParam(const Record& r, const char* name) {
    const auto it = r.fields.find(name);
    if (it == r.fields.end() || it->is_null()) return {};
    return {it->is_string() ? it->get<std::string>() : it->dump(), false};
}

}  // namespace

PostgresStore::PostgresStore(std::string conninfo) : conninfo_(std::move(conninfo)) {}

PostgresStore::~PostgresStore() {
    drop();
}

bool PostgresStore::isServerUrl(const std::string& text) {
    return text.rfind("postgresql://", 0) == 0 || text.rfind("postgres://", 0) == 0;
}

std::string PostgresStore::where() const {
    // The URI without a password.
    std::string shown = conninfo_;
    const auto scheme = shown.find("://");
    const auto at = shown.find('@');
    if (scheme != std::string::npos && at != std::string::npos && at > scheme) {
        const auto colon = shown.find(':', scheme + 3);
        if (colon != std::string::npos && colon < at) shown.replace(colon, at - colon, ":***");
    }
    return shown;
}

void PostgresStore::drop() {
    if (conn_) PQfinish(conn_);
    conn_ = nullptr;
}

void PostgresStore::connect() {
    if (conn_ && PQstatus(conn_) == CONNECTION_OK) return;
    drop();
    // The timeout first: one the URI gives overrides it.
    const char* keys[] = {"connect_timeout", "dbname", "application_name", nullptr};
    const char* values[] = {kConnectTimeoutSeconds, conninfo_.c_str(), "quillet", nullptr};
    conn_ = PQconnectdbParams(keys, values, 1);
    if (!conn_ || PQstatus(conn_) != CONNECTION_OK) {
        const std::string why = conn_ ? oneLineError(PQerrorMessage(conn_)) : "out of memory";
        drop();
        throw StoreError("server " + where() + ": " + why);
    }
    // The server's notices ("relation ... already exists, skipping") are not
    // for the station's operator.
    PQsetNoticeProcessor(
        conn_, [](void*, const char*) {}, nullptr);
    // Stations that start together make the tables once: the first takes the lock.
    Result r(PQexec(conn_, (std::string("BEGIN; SELECT pg_advisory_xact_lock(7412803); ") +
                            kSchema + "COMMIT;")
                               .c_str()),
             &PQclear);
    if (PQresultStatus(r.get()) != PGRES_COMMAND_OK && PQresultStatus(r.get()) != PGRES_TUPLES_OK) {
        const std::string why = oneLineError(PQerrorMessage(conn_));
        drop();
        throw StoreError("server " + where() + ": cannot make the tables: " + why);
    }
}

void PostgresStore::add(const Record& rec) {
    std::lock_guard lock(mutex_);
    connect();
    insert(rec);
}

void PostgresStore::addAll(const std::vector<Record>& records) {
    std::lock_guard lock(mutex_);
    connect();
    command("BEGIN");
    try {
        for (const auto& r : records) insert(r);
        command("COMMIT");
    } catch (const StoreError&) {
        if (conn_) PQclear(PQexec(conn_, "ROLLBACK"));
        throw;
    }
}

void PostgresStore::command(const char* sql) {
    Result r(PQexec(conn_, sql), &PQclear);
    if (PQresultStatus(r.get()) != PGRES_COMMAND_OK) {
        const std::string why = oneLineError(PQerrorMessage(conn_));
        if (PQstatus(conn_) != CONNECTION_OK) drop();
        throw StoreError("server " + where() + ": " + why);
    }
}

void PostgresStore::insert(const Record& rec) {
    const char* names[] = {"station", "operator", "port", "board",  "start",
                           "end",     "result",   "code", "serial", "image_sha256"};
    Param params[12];
    params[0] = {rec.id, false};
    for (size_t i = 0; i < std::size(names); ++i) params[i + 1] = textParam(rec, names[i]);
    params[11] = {recordText(rec), false};
    const char* values[12];
    for (int i = 0; i < 12; ++i) values[i] = params[i].null ? nullptr : params[i].value.c_str();
    Result r(PQexecParams(conn_,
                          "INSERT INTO quillet_records (id, station, operator, port, board,"
                          " start_at, end_at, result, code, serial, image_sha256, record)"
                          " VALUES ($1,$2,$3,$4,$5::integer,$6::timestamptz,$7::timestamptz,$8,"
                          "$9::integer,$10::bigint,$11,$12::json)"
                          // The station's latest word on a record (a flag
                          // added later) replaces what the server has.
                          " ON CONFLICT (id) DO UPDATE SET record = EXCLUDED.record"
                          " WHERE quillet_records.record::text <> EXCLUDED.record::text",
                          12, nullptr, values, nullptr, nullptr, 0),
             &PQclear);
    if (PQresultStatus(r.get()) != PGRES_COMMAND_OK) {
        const std::string why = oneLineError(PQerrorMessage(conn_));
        if (PQstatus(conn_) != CONNECTION_OK) drop();
        throw StoreError("server " + where() + ": " + why);
    }
}

bool PostgresStore::hasFinished(long long serial, const std::string& imageSha256) {
    std::lock_guard lock(mutex_);
    connect();
    const std::string serialText = std::to_string(serial);
    const char* values[] = {serialText.c_str(), imageSha256.c_str()};
    Result r(PQexecParams(conn_,
                          "SELECT 1 FROM quillet_records WHERE serial = $1::bigint AND"
                          " image_sha256 = $2 AND result = 'finished' LIMIT 1",
                          2, nullptr, values, nullptr, nullptr, 0),
             &PQclear);
    if (PQresultStatus(r.get()) != PGRES_TUPLES_OK) {
        const std::string why = oneLineError(PQerrorMessage(conn_));
        if (PQstatus(conn_) != CONNECTION_OK) drop();
        throw StoreError("server " + where() + ": " + why);
    }
    return PQntuples(r.get()) > 0;
}

std::vector<Record> PostgresStore::find(const HistoryFilter& f) {
    std::lock_guard lock(mutex_);
    connect();
    // json (not jsonb) keeps the text as sent, its keys in their order.
    std::string sql = "SELECT record::text FROM quillet_records WHERE true";
    std::vector<std::string> args;
    if (f.serial) {
        args.push_back(std::to_string(*f.serial));
        sql += " AND serial = $" + std::to_string(args.size()) + "::bigint";
    }
    if (f.port) {
        args.push_back(*f.port);
        sql += " AND port = $" + std::to_string(args.size());
    }
    if (f.since) {
        args.push_back(*f.since);
        sql += " AND end_at >= $" + std::to_string(args.size()) + "::timestamptz";
    }
    sql += " ORDER BY end_at, seq";
    std::vector<const char*> values;
    for (const auto& a : args) values.push_back(a.c_str());
    Result r(PQexecParams(conn_, sql.c_str(), static_cast<int>(values.size()), nullptr,
                          values.data(), nullptr, nullptr, 0),
             &PQclear);
    if (PQresultStatus(r.get()) != PGRES_TUPLES_OK) {
        const std::string why = oneLineError(PQerrorMessage(conn_));
        if (PQstatus(conn_) != CONNECTION_OK) drop();
        throw StoreError("server " + where() + ": " + why);
    }
    std::vector<Record> out;
    for (int i = 0; i < PQntuples(r.get()); ++i) {
        try {
            out.push_back(recordFromText(PQgetvalue(r.get(), i, 0)));
        } catch (const nlohmann::json::exception& e) {
            throw StoreError("server " + where() + ": a stored record does not parse: " + e.what());
        }
    }
    return out;
}

}  // namespace quillet::records
