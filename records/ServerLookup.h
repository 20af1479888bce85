// The question --once asks a fleet's server ("has this board this image
// already?"), on a connection and a thread of its own: never behind the
// records being sent, and never longer than a short budget for the board that
// asks. A server that does not answer within it is taken as down: the boards
// go on without asking it, and a thread tries it again now and then in the
// background until it answers in time.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "records/RecordStore.h"

namespace quillet::records {

class ServerLookup {
  public:
    using Clock = std::chrono::steady_clock;
    using Note = std::function<void(const std::string&)>;
    static constexpr std::chrono::milliseconds kBudget{200};
    static constexpr std::chrono::seconds kRetry{30};

    // `note` gets a line when the server is taken as down and when it answers
    // again. The connection is made at once, in the background.
    ServerLookup(std::unique_ptr<RecordStore> server, Note note,
                 std::chrono::milliseconds budget = kBudget, Clock::duration retry = kRetry);
    ~ServerLookup();
    ServerLookup(const ServerLookup&) = delete;
    ServerLookup& operator=(const ServerLookup&) = delete;

    // The server's answer within the budget; nothing when it is down or did
    // not answer in time. From any thread.
    std::optional<bool> hasFinished(long long serial, const std::string& imageSha256);
    // Ends the thread; a call under way is given up.
    void finish();

  private:
    struct Question {
        uint64_t id;
        long long serial;
        std::string sha256;
    };
    struct Answer {
        bool found = false;
        std::string failure;  // why the server could not answer
    };
    void loop();
    // Called with mutex_ held.
    void goneDown(const std::string& why);

    std::unique_ptr<RecordStore> server_;
    Note note_;
    const std::chrono::milliseconds budget_;
    const Clock::duration retry_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Question> questions_;
    std::map<uint64_t, Answer> answers_;
    std::set<uint64_t> abandoned_;  // asked, no longer waited for
    uint64_t nextId_ = 1;
    bool down_ = false;
    Clock::time_point downAt_{};
    std::optional<Clock::time_point> busySince_;  // the call under way began then
    bool probe_ = true;  // connect (or try again) without a question
    bool stop_ = false;
    std::thread thread_;
};

}  // namespace quillet::records
