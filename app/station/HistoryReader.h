// The history's reads, one after another on a thread of their own: the
// window's thread never waits for the store (a server may take seconds).
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "records/RecordStore.h"

namespace quillet::app::station {

class HistoryReader {
  public:
    using Job = std::function<void(records::RecordStore&)>;

    explicit HistoryReader(std::unique_ptr<records::RecordStore> store);
    // A read under way is given up (a server is not waited for) and the
    // jobs not begun are dropped.
    ~HistoryReader();
    HistoryReader(const HistoryReader&) = delete;
    HistoryReader& operator=(const HistoryReader&) = delete;

    // Runs `job` after the jobs posted before it.
    void post(Job job);
    // True once the reader is going: a long job stops.
    bool ending() const { return ending_; }

  private:
    void run();

    std::unique_ptr<records::RecordStore> store_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> jobs_;
    std::atomic<bool> ending_{false};
    std::thread thread_;  // last: starts when the rest is ready
};

}  // namespace quillet::app::station
