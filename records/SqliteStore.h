// The station's own database: one SQLite file, written ahead (WAL), one
// transaction per record, safe for every port thread of a run and for other
// programs on the same file. Records meant for a server also wait in its
// outbox until the server has them.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "records/RecordStore.h"

struct sqlite3;

namespace quillet::records {

class SqliteStore : public RecordStore {
  public:
    // Opens or creates the file (not its folder) and brings its tables to the
    // current version. Throws StoreError.
    explicit SqliteStore(const std::string& path);
    ~SqliteStore() override;
    SqliteStore(const SqliteStore&) = delete;
    SqliteStore& operator=(const SqliteStore&) = delete;

    // The version of the tables this program writes.
    static constexpr int kSchemaVersion = 2;

    void add(const Record& record) override { add(record, false); }
    // `forServer`: the record also waits in the outbox, in the same transaction.
    void add(const Record& record, bool forServer);
    void forEachText(const HistoryFilter& filter,
                     const std::function<void(const std::string&)>& row) override;
    void forPageText(const HistoryFilter& filter, const HistoryPage& page,
                     const std::function<void(const std::string&)>& row) override;
    long long count(const HistoryFilter& filter) override;
    // One transaction for them all.
    void addAll(const std::vector<Record>& records) override;
    bool hasFinished(long long serial, const std::string& imageSha256) override;
    std::optional<Record> byId(const std::string& id);
    // Puts a changed record in place of the one with its id (which must be
    // there); `forServer`: it waits in the outbox again, to be sent anew.
    void replace(const Record& record, bool forServer);
    std::string where() const override { return path_; }

    // The outbox: records waiting for the server, oldest first.
    std::vector<Record> waiting(int limit);
    size_t waitingCount();
    // The server has them: they no longer wait.
    void sent(const std::vector<std::string>& ids);

    int schemaVersion();

  private:
    void exec(const char* sql);
    void migrate();
    // Inserts within the caller's transaction, the lock held.
    void insert(const Record& record, bool forServer);

    std::string path_;
    sqlite3* db_ = nullptr;
    std::mutex mutex_;  // one statement at a time on the connection
};

}  // namespace quillet::records
