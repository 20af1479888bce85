// A fleet's server: the records of every station in one PostgreSQL database
// (libpq). The tables are made on first use; the server keeps one record
// per id, so sending one again changes nothing (a record the station has
// changed since, replaces it).
// Every call has a time limit: the connection is made and each command sent
// and answered without blocking, and a server that has not answered in time
// (a lock, a network that swallows packets, a listener that never speaks) is
// given up: the connection is dropped and the call throws.
#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>

#include "records/RecordStore.h"

struct pg_conn;
struct pg_result;

namespace quillet::records {

class PostgresStore : public RecordStore {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kDefaultLimit{10000};

    // `conninfo`: a postgresql:// URI. Connects on first use. `limit`: how
    // long one call (connecting included) may take; for a history, how long
    // the server may take for its next row.
    explicit PostgresStore(std::string conninfo, std::chrono::milliseconds limit = kDefaultLimit);
    ~PostgresStore() override;
    PostgresStore(const PostgresStore&) = delete;
    PostgresStore& operator=(const PostgresStore&) = delete;

    void add(const Record& record) override;
    void addAll(const std::vector<Record>& records) override;
    // Each record parsed from the json column the server keeps.
    void forEach(const HistoryFilter& filter,
                 const std::function<void(const Record&)>& row) override;
    void forEachText(const HistoryFilter& filter,
                     const std::function<void(const std::string&)>& row) override;
    void forPage(const HistoryFilter& filter, const HistoryPage& page,
                 const std::function<void(const Record&)>& row) override;
    void forPageText(const HistoryFilter& filter, const HistoryPage& page,
                     const std::function<void(const std::string&)>& row) override;
    long long count(const HistoryFilter& filter) override;
    bool hasFinished(long long serial, const std::string& imageSha256) override;
    std::string where() const override;
    void stopBy(Clock::time_point t) override;

    // True for a URI or conninfo meant for this store.
    static bool isServerUrl(const std::string& text);

  private:
    class Call;
    // Connects (and makes the tables) if not connected. Throws StoreError.
    void connect(Call& call);
    void drop();
    // Sends `sql` and hands each row's result to `row` as the server sends
    // it (one row each), within the limit between rows; a history of
    // millions never lies here whole.
    void streamRows(const std::string& sql, const std::vector<std::string>& args,
                    const std::function<void(const pg_result*)>& row);
    void insert(Call& call, const Record& record);

    std::string conninfo_;
    std::chrono::milliseconds limit_;
    std::atomic<Clock::rep> stopBy_{Clock::time_point::max().time_since_epoch().count()};
    pg_conn* conn_ = nullptr;
    std::mutex mutex_;
};

}  // namespace quillet::records
