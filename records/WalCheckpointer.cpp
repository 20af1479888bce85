#include "records/WalCheckpointer.h"

#include <sqlite3.h>

#include <algorithm>

#include "records/RecordStore.h"

namespace quillet::records {

namespace {

// Zeros from the end of the log's file to `bytes`, synced, with the write
// lock held (no other program appends meanwhile). Past the log's last frame
// nothing is read as a frame: a zero frame header never checks out. Nothing
// is done when the log cannot be reached or another program writes (not
// waited for: the log then grows as it would).
void writeLogOut(sqlite3* db, long long bytes, int busyTimeoutMs) {
    sqlite3_busy_timeout(db, 0);
    const int begun = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    sqlite3_busy_timeout(db, busyTimeoutMs);
    if (begun != SQLITE_OK) return;
    sqlite3_file* log = nullptr;
    if (sqlite3_file_control(db, "main", SQLITE_FCNTL_JOURNAL_POINTER, &log) == SQLITE_OK && log &&
        log->pMethods) {
        sqlite3_int64 size = 0;
        if (log->pMethods->xFileSize(log, &size) == SQLITE_OK && size < bytes) {
            static const char zeros[65536] = {};
            bool written = true;
            for (sqlite3_int64 at = size; written && at < bytes; at += sizeof zeros) {
                const int n = static_cast<int>(std::min<sqlite3_int64>(sizeof zeros, bytes - at));
                written = log->pMethods->xWrite(log, zeros, n, at) == SQLITE_OK;
            }
            if (written) log->pMethods->xSync(log, SQLITE_SYNC_NORMAL);
        }
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
}

}  // namespace

WalCheckpointer::WalCheckpointer(sqlite3* db, const std::string& path, int busyTimeoutMs)
    : db_(db) {
    const int rc = sqlite3_open_v2(path.c_str(), &own_, SQLITE_OPEN_READWRITE, nullptr);
    if (rc != SQLITE_OK) {
        const std::string why = own_ ? sqlite3_errmsg(own_) : sqlite3_errstr(rc);
        sqlite3_close(own_);
        throw StoreError(why);
    }
    // The log and the file synced as the commits sync them.
    sqlite3_exec(own_, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
    writeLogOut(db_, kWrittenBytes, busyTimeoutMs);
    // In place of the connection's automatic checkpoints.
    sqlite3_wal_hook(db_, &WalCheckpointer::onCommit, this);
    thread_ = std::thread([this] { run(); });
}

WalCheckpointer::~WalCheckpointer() {
    sqlite3_wal_hook(db_, nullptr, nullptr);
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
    sqlite3_close(own_);
}

int WalCheckpointer::onCommit(void* self, sqlite3* db, const char* name, int pages) {
    auto* c = static_cast<WalCheckpointer*>(self);
    {
        std::lock_guard lock(c->mutex_);
        c->pages_ = pages;
        ++c->commits_;
        c->lastCommit_ = std::chrono::steady_clock::now();
        if (pages >= kMostPages) ++c->inline_;
    }
    if (pages >= kMostPages) {
        // The thread found no pause (or readers kept the log): not let grow.
        sqlite3_wal_checkpoint_v2(db, name, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    } else if (pages >= kDuePages) {
        c->changed_.notify_one();
    }
    return SQLITE_OK;
}

void WalCheckpointer::run() {
    using Clock = std::chrono::steady_clock;
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return stopping_ || pages_ >= kDuePages; });
        if (stopping_) return;
        // A pause in the commits first.
        while (!stopping_ && Clock::now() - lastCommit_ < kPause)
            changed_.wait_until(lock, lastCommit_ + kPause);
        if (stopping_) return;
        const long long before = commits_;
        lock.unlock();
        int logged = 0, copied = 0;
        const int rc =
            sqlite3_wal_checkpoint_v2(own_, nullptr, SQLITE_CHECKPOINT_PASSIVE, &logged, &copied);
        lock.lock();
        ++aside_;
        if (commits_ != before) continue;  // more to copy since: again after a pause
        if (rc == SQLITE_OK && copied >= logged) {
            pages_ = 0;  // the log starts again at the next commit
        } else {
            // A reader still needs the log's older pages (or the file is
            // busy): tried again after the next commit or a while.
            const long long seen = commits_;
            changed_.wait_for(lock, std::chrono::seconds(1),
                              [&] { return stopping_ || commits_ != seen; });
        }
    }
}

int WalCheckpointer::checkpointsAside() const {
    std::lock_guard lock(mutex_);
    return aside_;
}

int WalCheckpointer::checkpointsInline() const {
    std::lock_guard lock(mutex_);
    return inline_;
}

}  // namespace quillet::records
