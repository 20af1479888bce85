#include "cli/ConsoleHost.h"

namespace quillet::cli {

using Phase = PortProgress::Phase;

void ConsoleHost::begin() {
    fileChosen_ = false;
    bootUpdate_ = false;
    state_ = PortProgress{};
    state_.phase = Phase::Waiting;
    report();
}

void ConsoleHost::end() {
    bootUpdate_ = false;
    state_.phase = Phase::Done;
    report();
}

void ConsoleHost::poruka(const std::string& line) {
    const std::string shown = protocol::shownText(line);
    if (shown.rfind("Error:", 0) == 0 && dropErrorLine_ && dropErrorLine_()) return;
    console_.logLine(port_, shown);
    if (shown == "Device connected.") {
        state_.phase = Phase::Identifying;
        report();
    }
}

void ConsoleHost::setGaugeMax(int max) {
    state_.max = max;
    // The first maximum after the file was chosen is the file size; a later
    // one starts the restart of a boot update.
    if (fileChosen_ && state_.phase == Phase::Identifying) {
        state_.phase = Phase::Transfer;
        transferStart_ = std::chrono::steady_clock::now();
    } else if (state_.phase == Phase::Transfer) {
        state_.phase = Phase::Finishing;
    }
    report();
}

void ConsoleHost::setGaugePos(int pos) {
    state_.pos = pos;
    if (state_.phase == Phase::Transfer) {
        const double secs =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - transferStart_)
                .count();
        state_.bytesPerSec = secs > 0.05 ? pos / secs : 0;
    }
    report();
}

std::optional<std::string> ConsoleHost::chooseFile() {
    fileChosen_ = true;
    return file_;
}

bool ConsoleHost::confirmBootUpgrade() {
    bootUpdate_ = confirmBoot_;
    return confirmBoot_;
}

void ConsoleHost::report() {
    console_.progress(port_, state_);
}

}  // namespace quillet::cli
