// Text for standard output or standard error, written by a thread of its
// own: whoever queues text never waits for the terminal or the reader of a
// pipe. A terminal stopped with Ctrl-S or a pipe nobody reads stalls only the
// writer's thread. Text queued while a write is under way or in the 50 ms
// after it goes out with the text after it, in one write (a station of many
// ports writes a line every few milliseconds; drain() does not wait for the
// 50 ms). Text is written in the order it was queued; a status line
// (the progress line) stands only until newer text comes and may be dropped.
// Past kMaxQueued bytes waiting, further text is dropped and counted (the log
// file keeps the complete copy).
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

namespace quillet::cli {

class OutputWriter {
  public:
    static constexpr size_t kMaxQueued = 1 << 20;

    // `fd` stays open and belongs to the caller.
    explicit OutputWriter(int fd);
    // Stops the thread; a thread stuck in a write is left behind, never waited for.
    ~OutputWriter();
    OutputWriter(const OutputWriter&) = delete;
    OutputWriter& operator=(const OutputWriter&) = delete;

    // Queues `text`; returns at once.
    void write(const std::string& text);
    // Queues a status line: replaces a status line still waiting at the end
    // of the queue; dropped when other text is waiting.
    void writeStatus(const std::string& text);
    // Waits until everything queued is written, the output failed, or nothing
    // was written for `stall`. True when everything went out.
    bool drain(std::chrono::milliseconds stall);
    // The output failed (its reader went away): nothing more is written.
    bool closed() const;
    // Texts dropped because too much was waiting.
    size_t dropped() const;

    struct State;

  private:
    std::shared_ptr<State> state_;
};

}  // namespace quillet::cli
