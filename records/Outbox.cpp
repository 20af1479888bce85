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

void Outbox::wake() {
    std::lock_guard lock(mutex_);
    pending_ = true;
    if (!thread_.joinable() && !stop_) thread_ = std::thread([this] { sendLoop(); });
    wake_.notify_one();
}

void Outbox::add(const Record& record) {
    station_.add(record, true);
    wake();
}

void Outbox::sendSoon() {
    wake();
}

size_t Outbox::sendWaiting() {
    std::lock_guard lock(sendMutex_);
    size_t sent = 0;
    for (;;) {
        {
            // At the end of a program no new batch starts past its deadline.
            std::lock_guard flags(mutex_);
            if (deadline_ && Clock::now() >= *deadline_) return sent;
        }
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

void Outbox::finish(Clock::time_point deadline, const std::function<bool()>& stopAsked) {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
        deadline_ = deadline;
        wake_.notify_one();
    }
    server_.stopBy(deadline);
    if (!thread_.joinable()) return;
    if (stopAsked) {
        std::unique_lock lock(mutex_);
        while (!done_) {
            if (stopAsked()) {
                deadline_ = Clock::now();
                lock.unlock();
                server_.stopBy(Clock::now());
                lock.lock();
                wake_.wait(lock, [this] { return done_; });
                break;
            }
            wake_.wait_for(lock, std::chrono::milliseconds(20), [this] { return done_; });
        }
    }
    thread_.join();
}

void Outbox::sendLoop() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return pending_ || stop_; });
        if (!pending_) break;
        pending_ = false;
        lock.unlock();
        std::string line;
        size_t waiting = 0;
        try {
            const size_t sent = sendWaiting();
            // Said when records that had waited went.
            if (reachable_ == false && sent > 0)
                line = "the records server " + server_.where() + " answers; " + recordsText(sent) +
                       " sent.";
            reachable_ = true;
        } catch (const StoreError& e) {
            // Said once a run, and again when the server went away after answering.
            if (!saidDown_ || reachable_ == true) {
                saidDown_ = true;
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
    done_ = true;
    wake_.notify_all();
}

}  // namespace quillet::records
