#include <windows.h>

#include <atomic>

#include "cli/StopSignal.h"

namespace quillet::cli {

namespace {

// Auto-reset: one wait consumes one wake-up; the counts say what happened.
HANDLE wakeEvent = nullptr;
std::atomic<int> signalsReceived{0};
std::atomic<int> runnersDone{0};

// Runs on a thread the system starts for it. Ctrl-C and Ctrl-Break become
// stop signals; closing the console, logging off and shutting down keep
// their default, ending the process.
BOOL WINAPI onConsoleControl(DWORD type) {
    if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT) return FALSE;
    signalsReceived.fetch_add(1);
    SetEvent(wakeEvent);
    return TRUE;
}

StopEvents current() {
    return {signalsReceived.load(), runnersDone.load()};
}

}  // namespace

bool installStopSignals() {
    if (!wakeEvent) wakeEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    return wakeEvent && SetConsoleCtrlHandler(onConsoleControl, TRUE);
}

void notifyRunnerDone() {
    runnersDone.fetch_add(1);
    SetEvent(wakeEvent);
}

StopEvents waitForStopEvents(const StopEvents& seen) {
    for (;;) {
        // Counts go up before the event is set: a wake-up that comes between
        // reading them and waiting leaves the event set and is not lost.
        const StopEvents now = current();
        if (now != seen) return now;
        WaitForSingleObject(wakeEvent, INFINITE);
    }
}

void blockStopSignals() {}

void unblockStopSignals() {}

}  // namespace quillet::cli
