/*
 * Turns one port's upload callbacks into front-end output. begin() resets the per-board state. The
 * engine's poruka(), learned() and gauge calls then update board_ under mutex_ and push progress
 * through report(). end() logs or drops the held lines and marks the port Done. Lines are held
 * while hold_ is set and no board has connected, and again after the engine reports Ended, so the
 * outcome line reaches the outlet only at end().
 */
#include "station/PortHost.h"

namespace quillet::station {

using Phase = PortProgress::Phase;
using SystemClock = std::chrono::system_clock;

// The plain flags are reset without the lock because only the upload's thread uses them. board_ is
// replaced under mutex_ because board() may read it from another thread.
void PortHost::begin() {
    skipped_ = false;
    ended_ = false;
    bootUpdate_ = false;
    silent_ = false;
    held_.clear();
    {
        std::lock_guard lock(mutex_);
        phase_ = protocol::UploadPhase::Opening;
        board_ = BoardState{};
        board_.startedAt = SystemClock::now();
        board_.progress.phase = Phase::Waiting;
    }
    report();
}

// Throughput mode is left whatever phase the upload stopped in. Held lines keep the times they
// were produced at, not the time of end().
void PortHost::end(bool keepHeldLines) {
    throughput_.leave();
    if (keepHeldLines)
        for (const auto& [at, line] : held_) outlet_.logLine(port_, line, at);
    held_.clear();
    bootUpdate_ = false;
    {
        std::lock_guard lock(mutex_);
        board_.bootUpdate = false;
        board_.progress.phase = Phase::Done;
    }
    report();
}

BoardState PortHost::board() const {
    std::lock_guard lock(mutex_);
    return board_;
}

void PortHost::poruka(const std::string& line) {
    // Once dropErrorLine_ returned true at Ended, every later line of this upload is discarded,
    // its error line included, until begin() clears silent_.
    if (silent_) return;
    log(protocol::shownText(line), SystemClock::now());
}

// Example: with hold_ set, lines from before the board answers go to held_ and are logged at
// Identifying with their own times. After Ended every line is held again.
void PortHost::log(const std::string& shown, SystemClock::time_point at) {
    bool connected = false;
    {
        std::lock_guard lock(mutex_);
        connected = board_.connected;
    }
    // The outcome ("Finished.", "Error:N"), logged once the upload has ended,
    // waits for end(): the board's record is committed first.
    if ((hold_ && !connected) || ended_)
        held_.emplace_back(at, shown);
    else
        outlet_.logLine(port_, shown, at);
}

void PortHost::learned(const protocol::UploadResult& soFar) {
    using protocol::UploadPhase;
    const UploadPhase phase = soFar.phase;
    {
        std::lock_guard lock(mutex_);
        board_.take(soFar);
        // Facts are taken on every call, but progress changes only on a new phase. So repeated
        // Transfer reports do not restart transferStart_.
        if (phase == phase_) return;
        phase_ = phase;
        PortProgress& state = board_.progress;
        switch (phase) {
            case UploadPhase::Opening:
            case UploadPhase::Connecting:
                state.phase = Phase::Waiting;
                break;
            case UploadPhase::Identifying:
                state.phase = Phase::Identifying;
                break;
            case UploadPhase::Transfer:
                state.phase = Phase::Transfer;
                transferStart_ = std::chrono::steady_clock::now();
                break;
            case UploadPhase::Restart:
            case UploadPhase::Naming:
                state.phase = Phase::Finishing;
                break;
            case UploadPhase::Ended:
                break;
        }
    }
    // Only the data transfer runs as a throughput thread (see ThroughputMode).
    if (phase == UploadPhase::Transfer)
        throughput_.enter();
    else
        throughput_.leave();
    if (phase == UploadPhase::Identifying) {
        // A board answered: the lines held while waiting for it are logged now.
        for (const auto& [at, held] : held_) outlet_.logLine(port_, held, at);
        held_.clear();
    }
    if (phase == UploadPhase::Ended) {
        ended_ = true;
        // Asked once, when the upload ends. True silences the rest of the upload, including the
        // outcome line that would otherwise be held for end().
        if (dropErrorLine_ && dropErrorLine_()) silent_ = true;
    }
    report();
    // board() takes mutex_ again, which works only because the scope above has already released
    // it.
    outlet_.facts(port_, board());
}

void PortHost::setGaugeMax(int max) {
    {
        std::lock_guard lock(mutex_);
        board_.progress.max = max;
    }
    report();
}

void PortHost::setGaugePos(int pos) {
    {
        std::lock_guard lock(mutex_);
        PortProgress& state = board_.progress;
        state.pos = pos;
        if (state.phase == Phase::Transfer) {
            const double secs =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - transferStart_)
                    .count();
            // The rate is in gauge units per second since Transfer began. Under 50 ms it shows 0
            // rather than dividing by a tiny time. Example: pos 32768 after 2 s gives 16384.
            state.bytesPerSec = secs > 0.05 ? pos / secs : 0;
        }
    }
    report();
}

bool PortHost::leaveAlone(const protocol::DeviceFacts& device) {
    // A board can be skipped only when it reports a serial number and a skip check is set.
    // skipped_ then stays true until the next begin().
    if (const auto serial = device.serialNumber; skip_ && serial && skip_(*serial)) {
        skipped_ = true;
        poruka("Already done: board " + std::to_string(*serial) +
               " has this image; left as it is.");
        return true;
    }
    return false;
}

bool PortHost::confirmBootUpgrade() {
    std::unique_lock<std::mutex> gate;
    // With a gate set, the lock is held for the whole call, so whoever holds the gate delays both
    // the answer and bootUpdate_.
    if (bootGate_) gate = std::unique_lock(*bootGate_);
    bootUpdate_ = confirmBoot_;
    std::lock_guard lock(mutex_);
    board_.bootUpdate = confirmBoot_;
    return confirmBoot_;
}

// Progress is copied under mutex_, and the outlet is called with no lock held.
void PortHost::report() {
    PortProgress state;
    {
        std::lock_guard lock(mutex_);
        state = board_.progress;
    }
    outlet_.progress(port_, state);
}

}  // namespace quillet::station
