/*
 * Puts each hasFinished question on a queue for one background thread, which the constructor
 * starts. That thread answers by calling the wrapped RecordStore, while the asking thread waits on
 * the shared condition variable for at most the budget. All shared state is guarded by mutex_: the
 * questions, the answers keyed by a rising id, the abandoned ids, the down flag and time, and the
 * start of the call under way. A timeout or a StoreError marks the server down. While it is down,
 * callers get nothing at once, and the thread sends a probe every retry period until one succeeds
 * within the budget.
 */
#include "records/ServerLookup.h"

#include <cstdio>

namespace quillet::records {

namespace {

std::string budgetText(std::chrono::milliseconds budget) {
    char text[32];
    // %g drops trailing zeros, so a 200 ms budget reads "0.2 s".
    std::snprintf(text, sizeof text, "%g s", static_cast<double>(budget.count()) / 1000.0);
    return text;
}

}  // namespace

ServerLookup::ServerLookup(std::unique_ptr<RecordStore> server, Note note,
                           std::chrono::milliseconds budget, Clock::duration retry)
    : server_(std::move(server)), note_(std::move(note)), budget_(budget), retry_(retry) {
    // The thread starts once every member it reads is set; probe_ starts true, so its first pass
    // connects at once without a question.
    thread_ = std::thread([this] { loop(); });
}

ServerLookup::~ServerLookup() {
    finish();
}

void ServerLookup::finish() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    // This runs outside the lock, since the thread may be inside a server call that holds nothing;
    // stopBy gives that call up so the join does not wait for it.
    server_->stopBy(Clock::now());
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void ServerLookup::goneDown(const std::string& why) {
    // Only the first failure sends a note; later ones while down keep the first downAt_.
    if (down_) return;
    down_ = true;
    downAt_ = Clock::now();
    if (note_)
        note_("--once: the records server " + server_->where() + " " + why +
              "; the station's own records decide until it answers.");
}

std::optional<bool> ServerLookup::hasFinished(long long serial, const std::string& imageSha256) {
    std::unique_lock lock(mutex_);
    if (down_ || stop_) return std::nullopt;
    // A call that has gone on past the budget already (the first connection
    // to a server that never answers): down without waiting any more.
    if (busySince_ && Clock::now() - *busySince_ > budget_) {
        goneDown("gave no answer within " + budgetText(budget_));
        return std::nullopt;
    }
    const uint64_t id = nextId_++;
    questions_.push_back({id, serial, imageSha256});
    changed_.notify_all();
    // Any notify wakes every asker, and the predicate picks out this question's own id among the
    // answers.
    const bool answered = changed_.wait_for(lock, budget_, [&] { return answers_.count(id) > 0; });
    if (!answered) {
        // The thread still runs this question later; the id tells it to drop the answer instead of
        // leaving it in answers_ with no one to erase it.
        abandoned_.insert(id);
        goneDown("gave no answer within " + budgetText(budget_));
        return std::nullopt;
    }
    const Answer answer = answers_[id];
    answers_.erase(id);
    if (!answer.failure.empty()) {
        goneDown("cannot answer (" + answer.failure + ")");
        return std::nullopt;
    }
    return answer.found;
}

void ServerLookup::loop() {
    std::unique_lock lock(mutex_);
    while (!stop_) {
        if (questions_.empty() && !probe_) {
            if (down_)
                changed_.wait_until(lock, downAt_ + retry_);
            else
                changed_.wait(lock);
            // Only a wait that reached the retry time turns into a probe; a spurious wake while
            // down just loops again.
            if (down_ && Clock::now() >= downAt_ + retry_) probe_ = true;
            continue;
        }
        std::optional<Question> q;
        if (!questions_.empty()) {
            q = questions_.front();
            questions_.pop_front();
        }
        const bool probing = !q;
        probe_ = false;
        const auto started = Clock::now();
        busySince_ = started;
        // The server call runs unlocked, so askers can time out meanwhile and see busySince_.
        lock.unlock();
        Answer answer;
        try {
            // A probe asks for a serial no board has: it connects and finds nothing.
            answer.found = q ? server_->hasFinished(q->serial, q->sha256)
                             : server_->hasFinished(-1, std::string());
        } catch (const StoreError& e) {
            answer.failure = e.what();
        }
        const bool inTime = Clock::now() - started <= budget_;
        lock.lock();
        busySince_.reset();
        // A probe's or an abandoned question's result only changes the down state, since no caller
        // waits for it.
        if (probing || abandoned_.count(q->id)) {
            if (q) abandoned_.erase(q->id);
            if (!answer.failure.empty()) {
                if (down_)
                    downAt_ = Clock::now();
                else
                    goneDown("cannot answer (" + answer.failure + ")");
            } else if (down_) {
                // Back when it answers, and in time: a slow server stays down.
                if (inTime) {
                    down_ = false;
                    if (note_)
                        note_("--once: the records server " + server_->where() +
                              " answers again.");
                } else {
                    downAt_ = Clock::now();
                }
            }
            continue;
        }
        answers_[q->id] = answer;
        changed_.notify_all();
    }
}

}  // namespace quillet::records
