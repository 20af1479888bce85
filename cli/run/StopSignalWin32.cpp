#include <windows.h>

#include <algorithm>
#include <atomic>

#include "cli/run/StopSignal.h"

namespace quillet::cli {

namespace {

// Auto-reset: one wait consumes one wake-up; the counts say what happened.
HANDLE wakeEvent = nullptr;
// Manual-reset: set once the run's output is complete.
HANDLE endedEvent = nullptr;
std::atomic<int> interruptsReceived{0};
std::atomic<int> hangupsReceived{0};
std::atomic<int> runnersDone{0};
std::atomic<std::chrono::steady_clock::rep> lastInterrupt{0};

// Runs on a thread the system starts for it. Ctrl-C and Ctrl-Break are
// interrupts. Closing the console, logging off and shutting down are
// hang-ups: the system ends the process when this handler returns, so it
// holds on until the run has ended (the system allows a few seconds only).
BOOL WINAPI onConsoleControl(DWORD type) {
    if (type == CTRL_C_EVENT || type == CTRL_BREAK_EVENT) {
        lastInterrupt.store(std::chrono::steady_clock::now().time_since_epoch().count());
        interruptsReceived.fetch_add(1);
        SetEvent(wakeEvent);
        return TRUE;
    }
    if (type == CTRL_CLOSE_EVENT || type == CTRL_LOGOFF_EVENT || type == CTRL_SHUTDOWN_EVENT) {
        hangupsReceived.fetch_add(1);
        SetEvent(wakeEvent);
        WaitForSingleObject(endedEvent, INFINITE);
        return TRUE;
    }
    return FALSE;
}

StopEvents current() {
    StopEvents e{interruptsReceived.load(), hangupsReceived.load(), runnersDone.load()};
    e.lastInterrupt = std::chrono::steady_clock::time_point(
        std::chrono::steady_clock::duration(lastInterrupt.load()));
    return e;
}

}  // namespace

bool installStopSignals() {
    if (!wakeEvent) wakeEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!endedEvent) endedEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    return wakeEvent && endedEvent && SetConsoleCtrlHandler(onConsoleControl, TRUE);
}

void notifyRunnerDone() {
    runnersDone.fetch_add(1);
    SetEvent(wakeEvent);
}

void notifyRunEnded() {
    if (endedEvent) SetEvent(endedEvent);
}

StopEvents waitForStopEvents(const StopEvents& seen,
                             std::optional<std::chrono::milliseconds> limit) {
    const auto until = std::chrono::steady_clock::now() + limit.value_or(std::chrono::hours(0));
    for (;;) {
        // Counts go up before the event is set: a wake-up that comes between
        // reading them and waiting leaves the event set and is not lost.
        const StopEvents now = current();
        if (now != seen) return now;
        DWORD timeoutMs = INFINITE;
        if (limit) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(
                until - std::chrono::steady_clock::now());
            if (left.count() <= 0) return now;
            timeoutMs = static_cast<DWORD>(std::min<long long>(left.count(), 1 << 30));
        }
        WaitForSingleObject(wakeEvent, timeoutMs);
    }
}

void blockStopSignals() {}

void unblockStopSignals() {}

void suspendProgram() {}

}  // namespace quillet::cli
