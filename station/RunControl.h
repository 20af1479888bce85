// What the ports of one run share besides the Console: the request to start
// no new board (Ctrl-C, the time limit, the board count, a file that takes no
// more lines), the boards under way
// for the time limit, and the changes of the system's ports for the ports that
// wait to come back. Thread-safe.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace quillet::station {

enum class StopReason { None, Signal, TimeLimit, Count, WriteFailed };

class RunControl {
  public:
    using Clock = std::chrono::steady_clock;

    // `boards`: how many boards the run may start in all; 0 for no limit.
    explicit RunControl(int boards = 0);

    // From now on no new board starts; ports waiting for one stop waiting.
    // The first reason given is kept.
    void requestStop(StopReason why);
    bool stopping() const { return stop_.load(); }
    const std::atomic<bool>& stopFlag() const { return stop_; }
    StopReason reason() const;

    // A port is about to answer a board (its first byte to the device):
    // true when it may, and the board then counts as under way until
    // boardEnded(). Reaching the board count stops the run.
    bool claimBoard();
    void boardEnded();
    // Boards under way, and when the last one appeared or ended (the start of
    // the run before any).
    int boardsUnderWay() const;
    Clock::time_point lastBoardActivity() const;
    // The time limit (--timeout): stops the run when no board has been under
    // way for `limit`. True when this call stopped it.
    bool stopWhenIdleFor(Clock::duration limit);

    // The system's set of ports changed (called by the port change monitor).
    void portsChanged();
    uint64_t portGeneration() const;
    // Blocks until the ports changed after `seen`, a stop was requested, or
    // `limit` passed.
    void waitForPortChange(uint64_t seen, std::chrono::milliseconds limit);

    // Held to start a boot update, and by Ctrl-Z's check that none runs until
    // the program has stopped: no boot update starts between the two.
    std::mutex& bootGate() { return bootGate_; }

  private:
    mutable std::mutex mutex_;
    std::mutex bootGate_;
    std::condition_variable changed_;
    std::atomic<bool> stop_{false};
    StopReason reason_ = StopReason::None;
    const int boardLimit_;
    int boardsStarted_ = 0;
    int underWay_ = 0;
    Clock::time_point lastActivity_ = Clock::now();
    uint64_t portGeneration_ = 0;
};

}  // namespace quillet::station
