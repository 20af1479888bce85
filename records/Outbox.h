// Records for a server go through the station first: each is committed in the
// station's database, waiting in its outbox, and a thread of its own sends
// what waits, oldest first. A board is never held back by the server: while it
// cannot be reached the records wait, and are sent (each once: the server
// keeps one record per id) after the next board or with sendWaiting().
#pragma once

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
    // Sends what waits now, on the calling thread: how many were sent. Throws
    // StoreError when the server cannot take them (what was sent stays sent).
    size_t sendWaiting();
    // Lets the sending thread try what is still to be tried, and ends it.
    void finish();
    size_t waitingCount() { return station_.waitingCount(); }

  private:
    void sendLoop();

    SqliteStore& station_;
    RecordStore& server_;
    Note note_;
    std::mutex sendMutex_;  // one sender at a time
    std::mutex mutex_;      // guards the flags below
    std::condition_variable wake_;
    bool pending_ = false;
    bool stop_ = false;
    // As last found; false from the start when records from before wait.
    std::optional<bool> reachable_;
    std::thread thread_;
};

}  // namespace quillet::records
