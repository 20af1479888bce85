// The station's own database: one SQLite file, written ahead (WAL), safe for
// every thread of a run and for other programs on the same file. A record is
// kept column by column. Records meant for a server also wait in its outbox
// until the server has them.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "records/RecordStore.h"

struct sqlite3;

namespace quillet::records {

class WalCheckpointer;

class SqliteStore : public RecordStore {
  public:
    // Opens or creates the file (not its folder) and brings its tables to the
    // current version. Throws StoreError.
    explicit SqliteStore(const std::string& path);
    ~SqliteStore() override;
    SqliteStore(const SqliteStore&) = delete;
    SqliteStore& operator=(const SqliteStore&) = delete;

    // The version of the tables this program writes.
    static constexpr int kSchemaVersion = 3;

    // One change of a batch committed together.
    struct Change {
        enum class Kind {
            Add,   // the record, unless one with its id is there (that one is kept)
            Put,   // the record, in place of the one with its id if there is one
            Flag,  // the record of `record.id` gets `port` among its duplicate_serial
        };
        Kind kind = Kind::Add;
        Record record;
        bool forServer = false;  // what changed (waits) in the outbox, to be sent anew
        std::string port;        // Flag
        // Put: the record of a board still under way, by this program ("host pid");
        // "" for a board's last record.
        std::string underWay;
    };
    // All of them in one transaction: all kept, or (thrown StoreError) none.
    void commit(const std::vector<Change>& changes);

    void add(const Record& record) override { add(record, false); }
    // `forServer`: the record also waits in the outbox, in the same transaction.
    void add(const Record& record, bool forServer);
    void addAll(const std::vector<Record>& records) override;
    void forEach(const HistoryFilter& filter,
                 const std::function<void(const Record&)>& row) override;
    void forPage(const HistoryFilter& filter, const HistoryPage& page,
                 const std::function<void(const Record&)>& row) override;
    void forPageText(const HistoryFilter& filter, const HistoryPage& page,
                     const std::function<void(const std::string&)>& row) override;
    long long count(const HistoryFilter& filter) override;
    // True when this serial has a finished record for the image and no record
    // of it is flagged as a serial other ports reported too (a clone's record
    // says nothing of this board).
    bool hasFinished(long long serial, const std::string& imageSha256) override;
    std::optional<Record> byId(const std::string& id);
    // Puts a changed record in place of the one with its id; `forServer`: it
    // waits in the outbox again, to be sent anew.
    void replace(const Record& record, bool forServer);
    std::string where() const override { return path_; }

    // The records that carry a program's mark (boards under way, or not yet
    // in its --report file): each with its mark. Their marks are taken away
    // by ended(), or all of one program's by unmark().
    std::vector<std::pair<Record, std::string>> underWay();
    void ended(const std::vector<std::string>& ids, bool forServer);
    void unmark(const std::string& mark);

    // The outbox: records waiting for the server, oldest first.
    std::vector<Record> waiting(int limit);
    size_t waitingCount();
    // The server has them: they no longer wait.
    void sent(const std::vector<std::string>& ids);

    int schemaVersion();

    // For the connection that commits the boards' records: the log's
    // checkpoints are made aside (WalCheckpointer), not inside its commits.
    void checkpointAside();
    // Checkpoints made aside and (the log at its bound) by commits; 0 without.
    int checkpointsAside() const;
    int checkpointsInline() const;

  private:
    void exec(const char* sql);
    void migrate();

    std::string path_;
    sqlite3* db_ = nullptr;
    std::mutex mutex_;  // one statement at a time on the connection
    std::unique_ptr<WalCheckpointer> checkpointer_;  // ends before the connection
};

}  // namespace quillet::records
