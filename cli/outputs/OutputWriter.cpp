#include "cli/outputs/OutputWriter.h"

#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace quillet::cli {

namespace {

// False when the output no longer takes text.
bool writeAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
#ifdef _WIN32
        const int w = ::_write(fd, text.data() + done, static_cast<unsigned>(text.size() - done));
#else
        const ssize_t w = ::write(fd, text.data() + done, text.size() - done);
        if (w < 0 && errno == EINTR) continue;
#endif
        if (w <= 0) return false;
        done += static_cast<size_t>(w);
    }
    return true;
}

// More than this waiting, and a new status line is not queued at all.
constexpr size_t kStatusBacklog = 4096;

// After a write the thread lets text gather this long, then writes all of it
// at once: a station of many ports says a line every few milliseconds.
constexpr auto kGather = std::chrono::milliseconds(50);

}  // namespace

struct OutputWriter::State {
    struct Item {
        std::string text;
        bool status = false;
    };
    int fd = -1;
    std::mutex mutex;
    std::condition_variable work;     // the thread waits for text or the stop
    std::condition_variable changed;  // something was written, or the output failed
    std::deque<Item> queue;
    size_t queued = 0;  // bytes in `queue`
    bool idle = false;  // the thread waits for text: new text wakes it
    bool hurry = false;  // somebody waits for the text: no gathering
    bool writing = false;
    bool stop = false;
    bool closed = false;
    size_t dropped = 0;
    uint64_t written = 0;  // writes so far

    void queuedText() {
        if (idle) work.notify_one();
    }

    void run() {
        std::unique_lock lock(mutex);
        std::string batch;
        for (;;) {
            idle = true;
            hurry = false;
            work.wait(lock, [&] { return stop || !queue.empty(); });
            idle = false;
            if (stop) return;
            // Everything waiting, in its order, in one write.
            batch.clear();
            for (const Item& item : queue) batch += item.text;
            queue.clear();
            queued = 0;
            writing = true;
            lock.unlock();
            const bool ok = closed || writeAll(fd, batch);
            lock.lock();
            writing = false;
            ++written;
            if (!ok) {
                closed = true;
                queue.clear();
                queued = 0;
            }
            changed.notify_all();
            work.wait_for(lock, kGather, [&] { return stop || hurry; });
        }
    }
};

OutputWriter::OutputWriter(int fd) : state_(std::make_shared<State>()) {
    state_->fd = fd;
    // The thread shares the state: one left behind in a write never touches freed memory.
    std::thread([s = state_] { s->run(); }).detach();
}

OutputWriter::~OutputWriter() {
    std::lock_guard lock(state_->mutex);
    state_->stop = true;
    state_->work.notify_all();
}

void OutputWriter::write(const std::string& text) {
    if (text.empty()) return;
    std::lock_guard lock(state_->mutex);
    if (state_->closed) return;
    if (state_->queued + text.size() > kMaxQueued) {
        ++state_->dropped;
        return;
    }
    state_->queue.push_back({text, false});
    state_->queued += text.size();
    state_->queuedText();
}

void OutputWriter::writeStatus(const std::string& text) {
    std::lock_guard lock(state_->mutex);
    if (state_->closed) return;
    auto& q = state_->queue;
    if (!q.empty() && q.back().status) {
        state_->queued -= q.back().text.size();
        q.pop_back();
    }
    // The output is behind: a status line would only be stale when it shows.
    if (state_->queued > kStatusBacklog) return;
    q.push_back({text, true});
    state_->queued += text.size();
    state_->queuedText();
}

bool OutputWriter::drain(std::chrono::milliseconds stall) {
    std::unique_lock lock(state_->mutex);
    state_->hurry = true;
    state_->work.notify_all();
    for (;;) {
        if (state_->closed) return false;
        if (state_->queue.empty() && !state_->writing) return true;
        const uint64_t seen = state_->written;
        if (!state_->changed.wait_for(lock, stall, [&] { return state_->written != seen; }))
            return false;
    }
}

bool OutputWriter::closed() const {
    std::lock_guard lock(state_->mutex);
    return state_->closed;
}

size_t OutputWriter::dropped() const {
    std::lock_guard lock(state_->mutex);
    return state_->dropped;
}

}  // namespace quillet::cli
