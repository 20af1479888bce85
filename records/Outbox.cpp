#include "records/Outbox.h"

namespace quillet::records {

namespace {

constexpr int kBatch = 100;

std::string recordsText(size_t n) {
    return std::to_string(n) + (n == 1 ? " record" : " records");
}

}  // namespace

Outbox::Outbox(SqliteStore& station, RecordStore& server, Note note)
    : station_(station), server_(server), note_(std::move(note)) {
    if (station_.waitingCount() > 0) reachable_ = false;  // records from before wait
}

Outbox::~Outbox() {
    finish();
}

void Outbox::add(const Record& record) {
    station_.add(record, true);
    std::lock_guard lock(mutex_);
    pending_ = true;
    if (!thread_.joinable() && !stop_) thread_ = std::thread([this] { sendLoop(); });
    wake_.notify_one();
}

size_t Outbox::sendWaiting() {
    std::lock_guard lock(sendMutex_);
    size_t sent = 0;
    for (;;) {
        const auto batch = station_.waiting(kBatch);
        if (batch.empty()) return sent;
        // A record the server already has stays as it is there: a batch the
        // station did not learn was taken is sent again without harm.
        server_.addAll(batch);
        std::vector<std::string> ids;
        for (const auto& r : batch) ids.push_back(r.id);
        station_.sent(ids);
        sent += batch.size();
    }
}

void Outbox::finish() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
        wake_.notify_one();
    }
    if (thread_.joinable()) thread_.join();
}

void Outbox::sendLoop() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return pending_ || stop_; });
        if (!pending_) return;
        pending_ = false;
        lock.unlock();
        std::string line;
        try {
            const size_t sent = sendWaiting();
            // Said when records that had waited went.
            if (reachable_ == false)
                line = "the records server " + server_.where() + " answers; " + recordsText(sent) +
                       " sent.";
            reachable_ = true;
        } catch (const StoreError& e) {
            if (reachable_ != false) {
                size_t waiting = 0;
                try {
                    waiting = station_.waitingCount();
                } catch (const StoreError&) {
                }
                line = std::string("cannot send records: ") + e.what() + "; " +
                       recordsText(waiting) + " waiting in the station database.";
            }
            reachable_ = false;
        }
        if (!line.empty() && note_) note_(line);
        lock.lock();
    }
}

}  // namespace quillet::records
