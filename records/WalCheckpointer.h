// The checkpoints of a SQLite file's write-ahead log, made by a thread of
// their own on a connection of their own instead of inside the commit that
// took the log past its limit: there a board waiting for its record would
// also pay for the database file being written and synced. A checkpoint waits
// for a pause in the commits (boards that end together are not made to wait
// behind it), but the log never grows past a bound: a commit that finds it
// there checkpoints at once, as SQLite would by itself.
//
// The log's file is also written out (zeros past its end, synced) to the
// size it reaches between checkpoints before the first commit: a commit then
// writes over blocks the file already has, and its sync need not wait for
// the file system's journal (which, while other programs write, can take a
// hundred milliseconds and more).
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

struct sqlite3;

namespace quillet::records {

class WalCheckpointer {
  public:
    // `db`: the connection whose commits fill the log (its own automatic
    // checkpoints end here); `path`: its file; `busyTimeoutMs`: how long its
    // writes wait for another program's. Throws StoreError.
    WalCheckpointer(sqlite3* db, const std::string& path, int busyTimeoutMs);
    // Before `db` is closed.
    ~WalCheckpointer();
    WalCheckpointer(const WalCheckpointer&) = delete;
    WalCheckpointer& operator=(const WalCheckpointer&) = delete;

    // The log's pages after which a checkpoint is due (SQLite's own limit),
    // and those after which a commit does it itself.
    static constexpr int kDuePages = 1000;
    static constexpr int kMostPages = 8 * kDuePages;
    // No commit for this long: a pause.
    static constexpr std::chrono::milliseconds kPause{30};
    // The log's file written out to this many bytes (its pages and frame headers).
    static constexpr long long kWrittenBytes = 2LL * kDuePages * (4096 + 24) + 32;

    // Checkpoints made (by the thread, by commits), for the tests.
    int checkpointsAside() const;
    int checkpointsInline() const;

  private:
    static int onCommit(void* self, sqlite3* db, const char* name, int pages);
    void run();

    sqlite3* db_;
    sqlite3* own_ = nullptr;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    int pages_ = 0;              // in the log after the last commit
    long long commits_ = 0;      // commits seen
    std::chrono::steady_clock::time_point lastCommit_;
    bool stopping_ = false;
    int aside_ = 0, inline_ = 0;
    std::thread thread_;
};

}  // namespace quillet::records
