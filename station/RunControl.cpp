/*
 * Keeps a run's stop request, board counts and port generation under one mutex, and wakes waiters
 * on one condition variable whenever the stop or the generation changes. stop_ is atomic so
 * stopping() can read it without the lock.
 */
#include "station/RunControl.h"

namespace quillet::station {

RunControl::RunControl(int boards) : boardLimit_(boards) {}

void RunControl::requestStop(StopReason why) {
    {
        std::lock_guard lock(mutex_);
        // Only the first reason sticks: a Signal after a Count stop leaves Count.
        if (reason_ == StopReason::None) reason_ = why;
        stop_ = true;
    }
    changed_.notify_all();
}

StopReason RunControl::reason() const {
    std::lock_guard lock(mutex_);
    return reason_;
}

bool RunControl::claimBoard() {
    bool last = false;
    {
        std::lock_guard lock(mutex_);
        if (stop_ || (boardLimit_ > 0 && boardsStarted_ >= boardLimit_)) return false;
        ++boardsStarted_;
        ++underWay_;
        lastActivity_ = Clock::now();
        // With boardLimit_ 3, the third claim returns true and also requests a Count stop, so a
        // fourth claim is refused.
        last = boardLimit_ > 0 && boardsStarted_ == boardLimit_;
    }
    // Called after the lock is released, since requestStop takes mutex_ again.
    if (last) requestStop(StopReason::Count);
    return true;
}

void RunControl::boardEnded() {
    std::lock_guard lock(mutex_);
    if (underWay_ > 0) --underWay_;
    lastActivity_ = Clock::now();
}

int RunControl::boardsUnderWay() const {
    std::lock_guard lock(mutex_);
    return underWay_;
}

RunControl::Clock::time_point RunControl::lastBoardActivity() const {
    std::lock_guard lock(mutex_);
    return lastActivity_;
}

bool RunControl::stopWhenIdleFor(Clock::duration limit) {
    {
        std::lock_guard lock(mutex_);
        // Idle means no board under way and `limit` passed since the last start or end; a stop
        // already requested keeps its reason.
        if (stop_ || underWay_ > 0 || Clock::now() < lastActivity_ + limit) return false;
        reason_ = StopReason::TimeLimit;
        stop_ = true;
    }
    changed_.notify_all();
    return true;
}

void RunControl::portsChanged() {
    {
        std::lock_guard lock(mutex_);
        ++portGeneration_;
    }
    changed_.notify_all();
}

uint64_t RunControl::portGeneration() const {
    std::lock_guard lock(mutex_);
    return portGeneration_;
}

void RunControl::waitForPortChange(uint64_t seen, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, limit, [&] { return stop_ || portGeneration_ != seen; });
}

}  // namespace quillet::station
