// Ctrl-C (and SIGTERM on POSIX) and the end of the upload threads as events
// for the main thread: the handler only counts and wakes the main thread,
// which decides what to do. POSIX wakes it through a pipe written by the
// signal handler, Windows through an event set by the console control handler.
#pragma once

namespace quillet::cli {

// How many stop signals and ended upload threads there have been so far.
struct StopEvents {
    int signals = 0;
    int runnersDone = 0;
    bool operator==(const StopEvents&) const = default;
};

// Installs the handlers; false if they cannot be installed.
bool installStopSignals();
// Called by an upload thread as it ends.
void notifyRunnerDone();
// Blocks until the counts differ from `seen`; returns the counts.
StopEvents waitForStopEvents(const StopEvents& seen);

// Blocks the signals in the calling thread (threads started afterwards
// inherit it), so that only the main thread is interrupted; unblock undoes it.
// Nothing to do on Windows, where the handler runs on a thread of its own.
void blockStopSignals();
void unblockStopSignals();

}  // namespace quillet::cli
