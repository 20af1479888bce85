// A fleet's server: the records of every station in one PostgreSQL database
// (libpq). The tables are made on first use; the server keeps one record
// per id, so sending one again changes nothing (a record the station has
// changed since, replaces it).
#pragma once

#include <mutex>
#include <string>

#include "records/RecordStore.h"

struct pg_conn;

namespace quillet::records {

class PostgresStore : public RecordStore {
  public:
    // `conninfo`: a postgresql:// URI or key=value words. Connects on first use.
    explicit PostgresStore(std::string conninfo);
    ~PostgresStore() override;
    PostgresStore(const PostgresStore&) = delete;
    PostgresStore& operator=(const PostgresStore&) = delete;

    void add(const Record& record) override;
    void addAll(const std::vector<Record>& records) override;
    std::vector<Record> find(const HistoryFilter& filter) override;
    bool hasFinished(long long serial, const std::string& imageSha256) override;
    std::string where() const override;

    // True for a URI or conninfo meant for this store.
    static bool isServerUrl(const std::string& text);

  private:
    // Connects (and makes the tables) if not connected. Throws StoreError.
    void connect();
    void drop();
    // One command on the connection; throws StoreError unless it gives `want`.
    void command(const char* sql);
    void insert(const Record& record);

    std::string conninfo_;
    pg_conn* conn_ = nullptr;
    std::mutex mutex_;
};

}  // namespace quillet::records
