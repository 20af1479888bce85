/*
 * Adapts one port's upload to the shared Console. It turns the device's lines into log output and
 * a BoardState record, and turns gauge calls into progress phases. begin() and end() bracket each
 * upload: they reset the per-upload flags and set the phase to Waiting and to Done. Lines that
 * arrive before "Device connected." are held when hold_ is set, and the outcome lines "Finished."
 * and "Error:..." are always held until end(), so the board record is complete before they appear.
 * board_ is read and written only under mutex_, and board() returns a copy.
 */
#include "cli/ConsoleHost.h"

#include <stdexcept>

#include "protocol/ImageFile.h"
#include "protocol/UploadError.h"

namespace quillet::cli {

using Phase = PortProgress::Phase;
using SystemClock = std::chrono::system_clock;

namespace {

// The rest of `line` after `prefix`, if it starts with it.
std::optional<std::string> after(const std::string& line, const std::string& prefix) {
    // rfind starting at position 0 can only match at the start, which makes this a prefix test.
    if (line.rfind(prefix, 0) != 0) return std::nullopt;
    return line.substr(prefix.size());
}

}  // namespace

void ConsoleHost::begin() {
    fileChosen_ = false;
    skipped_ = false;
    bootUpdate_ = false;
    bootUpdated_ = false;
    held_.clear();
    {
        std::lock_guard lock(mutex_);
        board_ = BoardState{};
        board_.startedAt = SystemClock::now();
        board_.progress.phase = Phase::Waiting;
    }
    report();
}

void ConsoleHost::end(bool keepHeldLines) {
    // Held lines are printed with their own arrival times, not the time of end(). Without
    // keepHeldLines they are discarded.
    if (keepHeldLines)
        for (const auto& [at, line] : held_) console_.logLine(port_, line, at);
    held_.clear();
    bootUpdate_ = false;
    {
        std::lock_guard lock(mutex_);
        board_.bootUpdate = false;
        board_.progress.phase = Phase::Done;
    }
    report();
}

BoardState ConsoleHost::board() const {
    std::lock_guard lock(mutex_);
    return board_;
}

void ConsoleHost::poruka(const std::string& line) {
    const std::string shown = protocol::shownText(line);
    // An "Error:" line is dropped outright, neither held nor remembered, when dropErrorLine_ is
    // set and returns true.
    if (shown.rfind("Error:", 0) == 0 && dropErrorLine_ && dropErrorLine_()) return;
    const auto now = SystemClock::now();
    // Connecting moves the phase to Identifying and records both a wall-clock time and a steady
    // time.
    if (shown == "Device connected.") {
        {
            std::lock_guard lock(mutex_);
            board_.connected = true;
            board_.connectedAt = now;
            board_.connectedSteady = std::chrono::steady_clock::now();
            board_.progress.phase = Phase::Identifying;
        }
        // Lines held before connecting are flushed first and the connect line is logged after
        // them, which keeps arrival order.
        for (const auto& [at, held] : held_) console_.logLine(port_, held, at);
        held_.clear();
        log(shown, now);
        report();
        return;
    }
    remember(shown);
    log(shown, now);
}

void ConsoleHost::log(const std::string& shown, SystemClock::time_point at) {
    bool connected = false;
    {
        std::lock_guard lock(mutex_);
        connected = board_.connected;
    }
    // The outcome ("Finished.", "Error:N"), the upload's last line, waits for
    // end(): the board's record is committed first.
    if ((hold_ && !connected) || shown == "Finished." || shown.rfind("Error:", 0) == 0)
        held_.emplace_back(at, shown);
    else
        console_.logLine(port_, shown, at);
}

void ConsoleHost::remember(const std::string& shown) {
    std::lock_guard lock(mutex_);
    // The order of the tests matters. After "Boot Updated!", a "Boot version: 2.1" line sets
    // newBootVersion to "2.1". Before it, the shorter prefix matches and bootVersion becomes "
    // 2.1", with the space kept.
    if (shown == "Boot Updated!") {
        bootUpdated_ = true;
    } else if (auto v = after(shown, "Boot version: "); v && bootUpdated_) {
        board_.newBootVersion = *v;
    } else if (auto v2 = after(shown, "Boot version:"); v2 && !bootUpdated_) {
        board_.bootVersion = *v2;
    } else if (auto n = after(shown, "Device Serial Number:")) {
        // stoul skips leading spaces, so "Device Serial Number: 42" gives 42. Text that does not
        // parse leaves serialNumber as it was.
        try {
            board_.serialNumber = static_cast<uint32_t>(std::stoul(*n));
        } catch (const std::exception&) {
        }
    } else if (auto v3 = after(shown, "Old Application:")) {
        board_.oldApplication = *v3;
    } else if (auto v4 = after(shown, "New Application:")) {
        board_.newApplication = *v4;
    } else if (auto v5 = after(shown, "Boot Updater Version: ")) {
        board_.updaterVersion = *v5;
    }
}

void ConsoleHost::setGaugeMax(int max) {
    {
        std::lock_guard lock(mutex_);
        PortProgress& state = board_.progress;
        state.max = max;
        // The first maximum after the file was chosen is the file size; a later
        // one starts the restart of a boot update.
        if (fileChosen_ && state.phase == Phase::Identifying) {
            state.phase = Phase::Transfer;
            // transferStart_ is the origin for the rate that setGaugePos computes.
            transferStart_ = std::chrono::steady_clock::now();
        } else if (state.phase == Phase::Transfer) {
            // A second maximum during Transfer marks the restart of a boot update. In any other
            // phase a new maximum only updates max.
            state.phase = Phase::Finishing;
        }
    }
    report();
}

void ConsoleHost::setGaugePos(int pos) {
    {
        std::lock_guard lock(mutex_);
        PortProgress& state = board_.progress;
        state.pos = pos;
        if (state.phase == Phase::Transfer) {
            const double secs =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - transferStart_)
                    .count();
            // Under 50 ms into the transfer the rate shows 0 rather than a spike: 4096 bytes after
            // 10 ms would otherwise read 409600 bytes per second.
            state.bytesPerSec = secs > 0.05 ? pos / secs : 0;
        }
    }
    report();
}

std::optional<std::string> ConsoleHost::chooseFile() {
    // skip_ is consulted only once a serial number has been seen. If it returns true, the upload
    // gets no file.
    if (const auto serial = board().serialNumber; skip_ && serial && skip_(*serial)) {
        skipped_ = true;
        poruka("Already done: board " + std::to_string(*serial) +
               " has this image; left as it is.");
        return std::nullopt;
    }
    fileChosen_ = true;
    // The image was checked (and its hash taken for the records) at the start:
    // a file changed since then is not sent.
    std::vector<uint8_t> now;
    // If the file cannot be reloaded now, the comparison is skipped and the path is still
    // returned.
    if (protocol::loadImage(file_, now).error == protocol::kNoError && now != image_) {
        poruka("The image file changed since the start; not sent.");
        return std::nullopt;
    }
    return file_;
}

bool ConsoleHost::confirmBootUpgrade() {
    // The answer is fixed by the constructor's confirmBoot. bootUpdate_ is atomic, so
    // inBootUpdate() can be read without mutex_.
    bootUpdate_ = confirmBoot_;
    std::lock_guard lock(mutex_);
    board_.bootUpdate = confirmBoot_;
    return confirmBoot_;
}

void ConsoleHost::report() {
    PortProgress state;
    {
        std::lock_guard lock(mutex_);
        // The state is copied under mutex_ and passed on only after the lock is released, so
        // mutex_ is not held while Console takes its own lock.
        state = board_.progress;
    }
    console_.progress(port_, state);
}

}  // namespace quillet::cli
