/*
 * Runs posted jobs against one record store on a single thread, in the order they were posted.
 */
#include "app/station/HistoryReader.h"

#include <chrono>

namespace quillet::app::station {

HistoryReader::HistoryReader(std::unique_ptr<records::RecordStore> store)
    : store_(std::move(store)), thread_([this] { run(); }) {}

HistoryReader::~HistoryReader() {
    {
        std::lock_guard lock(mutex_);
        ending_ = true;
        // Jobs still queued are dropped, not run.
        jobs_.clear();
    }
    wake_.notify_all();
    // Asks the store to stop by now, so a job already running is cut short before the join.
    store_->stopBy(std::chrono::steady_clock::now());
    thread_.join();
}

void HistoryReader::post(Job job) {
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
}

void HistoryReader::run() {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return ending_ || !jobs_.empty(); });
            // Ending is checked before taking a job, so nothing more runs once the destructor
            // starts.
            if (ending_) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        // The job runs outside the lock, so post() is not held up while it works.
        job(*store_);
    }
}

}  // namespace quillet::app::station
