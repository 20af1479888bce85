// Records for a server go through the station first: each is committed in the
// station's database, waiting in its outbox, and a thread of its own sends
// what waits, oldest first. A board is never held back by the server: while it
// cannot be reached the records wait, and are sent (each once: the server
// keeps one record per id) after the next board or with sendWaiting().
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "records/RecordStore.h"
#include "records/SqliteStore.h"

namespace quillet::records {

class Outbox {
  public:
    using Clock = std::chrono::steady_clock;
    // How long the end of a program waits for the last records to go.
    static constexpr std::chrono::seconds kFinishLimit{5};

    // `note` gets a line when the server stops or starts answering; called on
    // the sending thread.
    using Note = std::function<void(const std::string&)>;
    // Throws StoreError when the station's outbox cannot be read.
    Outbox(SqliteStore& station, RecordStore& server, Note note = {});
    ~Outbox();
    Outbox(const Outbox&) = delete;
    Outbox& operator=(const Outbox&) = delete;

    // Commits the record at the station, waiting for the server, and wakes
    // the sending thread (started on first use). Throws StoreError.
    void add(const Record& record);
    // Tries at once, on the sending thread, to send what waits from before
    // (a server that refuses is said with its reason).
    void sendSoon();
    // Sends what waits now, on the calling thread: how many were sent. Throws
    // StoreError when the server cannot take them (what was sent stays sent).
    size_t sendWaiting();
    // Lets the sending thread try what is still to be tried until `deadline`,
    // and ends it; a call to the server still under way then is given up.
    // `stopAsked`, when given, is asked every few tens of milliseconds: true
    // gives up at once (Ctrl-C at the end).
    void finish(Clock::time_point deadline = Clock::now() + kFinishLimit,
                const std::function<bool()>& stopAsked = {});
    size_t waitingCount() { return station_.waitingCount(); }

  private:
    void sendLoop();
    void wake();

    SqliteStore& station_;
    RecordStore& server_;
    Note note_;
    std::mutex sendMutex_;  // one sender at a time
    std::mutex mutex_;      // guards the flags below
    std::condition_variable wake_;
    bool pending_ = false;
    bool stop_ = false;
    bool done_ = false;  // the sending thread has ended
    std::optional<Clock::time_point> deadline_;  // no batch starts after it
    // As last found; false from the start when records from before wait.
    std::optional<bool> reachable_;
    bool saidDown_ = false;
    std::thread thread_;
};

}  // namespace quillet::records
