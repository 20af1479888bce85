/*
 * Answers fleet questions from the PostgreSQL table quillet_records over one libpq connection,
 * kept open between reports. connect() reuses a healthy connection or opens a new one with a
 * connect limit, a server-side statement timeout and read-only transactions. report() holds the
 * mutex while it runs three queries in turn: per day, per station and failures by code. Each fills
 * one list of the FleetReport. A missing table leaves a list empty. Any other failure closes the
 * connection, so the next report reconnects.
 */
#include "records/FleetQuery.h"

#include <libpq-fe.h>

#include <algorithm>
#include <memory>

#include "records/MaskedUrl.h"
#include "records/RecordStore.h"

namespace quillet::records {

namespace {

using Result = std::unique_ptr<PGresult, decltype(&PQclear)>;

// A null message becomes "". Trailing newlines and spaces are cut, and inner newlines and tabs
// become spaces, so libpq's multi-line errors fit in one StoreError line.
std::string oneLineError(const char* text) {
    std::string s = text ? text : "";
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    for (char& c : s)
        if (c == '\n' || c == '\t') c = ' ';
    return s;
}

// Rows are per UTC day, station and image hash, with the greatest path among them. $1 = 1 covers
// today from UTC midnight, and $1 = 7 adds the six days before. Failed counts every result but
// finished and skipped.
const char* const kDays =
    "SELECT to_char(end_at AT TIME ZONE 'UTC', 'YYYY-MM-DD') AS day,"
    " coalesce(station, ''), coalesce(max(record->>'image'), ''), coalesce(image_sha256, ''),"
    " count(*),"
    " count(*) FILTER (WHERE result = 'finished'),"
    " count(*) FILTER (WHERE result NOT IN ('finished', 'skipped')),"
    " count(*) FILTER (WHERE result = 'skipped')"
    " FROM quillet_records"
    " WHERE end_at >= date_trunc('day', now() AT TIME ZONE 'UTC') AT TIME ZONE 'UTC'"
    "   - ($1::integer - 1) * interval '1 day'"
    " GROUP BY 1, 2, 4 ORDER BY 1 DESC, 2, 3";

// Per station: the time of its last record as UTC ISO text, the seconds since then, and its count
// since today's UTC midnight.
const char* const kStations =
    "SELECT coalesce(station, ''),"
    " to_char(max(end_at) AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"'),"
    " extract(epoch FROM now() - max(end_at))::float8,"
    " count(*) FILTER (WHERE end_at >= date_trunc('day', now() AT TIME ZONE 'UTC')"
    "   AT TIME ZONE 'UTC')"
    " FROM quillet_records GROUP BY 1 ORDER BY 1";

// Failures within the same $1-day window, most frequent first. A null code is counted as 0.
const char* const kFailures =
    "SELECT coalesce(station, ''), coalesce(code, 0), count(*) FROM quillet_records"
    " WHERE result NOT IN ('finished', 'skipped')"
    " AND end_at >= date_trunc('day', now() AT TIME ZONE 'UTC') AT TIME ZONE 'UTC'"
    "   - ($1::integer - 1) * interval '1 day'"
    " GROUP BY 1, 2 ORDER BY 3 DESC, 1, 2";

// Uses the reported length rather than a terminating null. A null field comes back as "".
std::string text(const PGresult* r, int row, int col) {
    return std::string(PQgetvalue(r, row, col), static_cast<size_t>(PQgetlength(r, row, col)));
}

long long number(const PGresult* r, int row, int col) {
    // A null count or code reads as 0.
    return PQgetisnull(r, row, col) ? 0 : std::stoll(PQgetvalue(r, row, col));
}

}  // namespace

FleetQuery::FleetQuery(std::string conninfo, std::chrono::milliseconds limit)
    : conninfo_(std::move(conninfo)), limit_(limit) {}

FleetQuery::~FleetQuery() {
    drop();
}

// Can be called again safely, since conn_ is cleared after PQfinish.
void FleetQuery::drop() {
    if (conn_) PQfinish(conn_);
    conn_ = nullptr;
}

void FleetQuery::connect() {
    // An open but broken connection is closed and replaced.
    if (conn_ && PQstatus(conn_) == CONNECTION_OK) return;
    drop();
    // A server that does not answer is given up within the limit, and a
    // question that takes too long is ended by the server itself.
    const std::string seconds =
        std::to_string(std::max<long long>(2, (limit_.count() + 999) / 1000));
    // statement_timeout takes the limit in milliseconds unchanged, and read-only transactions keep
    // every query from writing.
    const std::string serverSide = "-c statement_timeout=" + std::to_string(limit_.count()) +
                                   " -c default_transaction_read_only=on";
    const char* keys[] = {"connect_timeout", "keepalives", "keepalives_idle",
                          "keepalives_interval", "keepalives_count", "options",
                          "application_name", "dbname", nullptr};
    const char* values[] = {seconds.c_str(), "1", "10", "5", "3", serverSide.c_str(),
                            "quillet-fleet", conninfo_.c_str(), nullptr};
    // expand_dbname set to 1 makes libpq read the whole conninfo string given as dbname as
    // connection parameters.
    conn_ = PQconnectdbParams(keys, values, 1);
    if (!conn_ || PQstatus(conn_) != CONNECTION_OK) {
        const std::string why = conn_ ? oneLineError(PQerrorMessage(conn_)) : "out of memory";
        drop();
        // The server appears only as maskedUrl gives it, never as the raw conninfo.
        throw StoreError("server " + maskedUrl(conninfo_) + ": " + why);
    }
    // Server notices are dropped instead of reaching libpq's default output on stderr.
    PQsetNoticeProcessor(
        conn_, [](void*, const char*) {}, nullptr);
}

FleetReport FleetQuery::report(int days) {
    // Out-of-range requests are pulled in: 0 becomes 1, and 1000 becomes 366.
    days = std::clamp(days, 1, 366);
    // The one connection is shared, so reports from several threads run one after another.
    std::lock_guard lock(mutex_);
    connect();
    const std::string daysText = std::to_string(days);
    // One parameter array serves all three queries. kStations passes a count of 0, so it is
    // ignored there.
    const char* params[] = {daysText.c_str()};
    auto run = [&](const char* sql, int nParams) {
        Result r(PQexecParams(conn_, sql, nParams, nullptr, params, nullptr, nullptr, 0),
                 &PQclear);
        if (!r || PQresultStatus(r.get()) != PGRES_TUPLES_OK) {
            const std::string why = oneLineError(r ? PQresultErrorMessage(r.get())
                                                   : PQerrorMessage(conn_));
            // A table not made yet: no station has sent a record.
            const char* state = r ? PQresultErrorField(r.get(), PG_DIAG_SQLSTATE) : nullptr;
            // SQLSTATE 42P01 is an undefined table. An empty Result leaves this section empty and
            // keeps the connection.
            if (state && std::string(state) == "42P01") return Result(nullptr, &PQclear);
            drop();
            throw StoreError("server " + maskedUrl(conninfo_) + ": " + why);
        }
        return r;
    };
    FleetReport out;
    // A null Result converts to false, so a missing table skips the loop.
    if (Result r = run(kDays, 1)) {
        for (int i = 0; i < PQntuples(r.get()); ++i) {
            FleetDay d;
            d.day = text(r.get(), i, 0);
            d.station = text(r.get(), i, 1);
            d.image = text(r.get(), i, 2);
            d.imageSha256 = text(r.get(), i, 3);
            d.boards = number(r.get(), i, 4);
            d.passed = number(r.get(), i, 5);
            d.failed = number(r.get(), i, 6);
            d.skipped = number(r.get(), i, 7);
            out.days.push_back(std::move(d));
        }
    }
    if (Result r = run(kStations, 0)) {
        for (int i = 0; i < PQntuples(r.get()); ++i) {
            FleetStation s;
            s.station = text(r.get(), i, 0);
            s.lastBoard = text(r.get(), i, 1);
            // A null age reads as 0 seconds.
            s.silentSeconds = PQgetisnull(r.get(), i, 2) ? 0 : std::stod(PQgetvalue(r.get(), i, 2));
            s.boardsToday = number(r.get(), i, 3);
            out.stations.push_back(std::move(s));
        }
    }
    if (Result r = run(kFailures, 1)) {
        for (int i = 0; i < PQntuples(r.get()); ++i) {
            FleetFailure f;
            f.station = text(r.get(), i, 0);
            f.code = static_cast<int>(number(r.get(), i, 1));
            f.count = number(r.get(), i, 2);
            out.failures.push_back(std::move(f));
        }
    }
    return out;
}

}  // namespace quillet::records
