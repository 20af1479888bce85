// Ctrl-C, Ctrl-\ (SIGQUIT), SIGTERM (and SIGUSR1, SIGUSR2, SIGALRM as it), SIGHUP
// and Ctrl-Z (on Windows: Ctrl-C, Ctrl-Break and the closing of the console)
// and the end of the upload threads as events for the main thread: the
// handler only counts (and notes when the last interrupt came) and wakes the
// main thread, which decides what to do. POSIX wakes it through a pipe written
// by the signal handler, Windows through an event set by the console control
// handler.
// SIGPIPE is ignored: a reader that went away from stdout ends no upload.
// SIGXFSZ is ignored: a file over the size limit fails a write, which is
// reported, instead of killing the program. SIGTTOU is ignored: a run in the
// background writes to its terminal (stty tostop) instead of being stopped.
#pragma once

#include <chrono>
#include <optional>

namespace quillet::cli {

// How many stop signals and ended upload threads there have been so far.
struct StopEvents {
    // Ctrl-C, SIGQUIT, SIGTERM (SIGUSR1, SIGUSR2, SIGALRM), Ctrl-Break: a
    // second one cuts the uploads
    int interrupts = 0;
    int hangups = 0;     // SIGHUP, the console closed: like a first Ctrl-C, never more
    int runnersDone = 0;
    int suspends = 0;  // Ctrl-Z (SIGTSTP)
    // When the last interrupt came.
    std::chrono::steady_clock::time_point lastInterrupt{};
    bool operator==(const StopEvents&) const = default;
};

// Installs the handlers; false if they cannot be installed.
bool installStopSignals();
// Called by an upload thread as it ends.
void notifyRunnerDone();
// Called once the run's output is complete, just before the program ends.
// Windows: lets a console that is being closed go.
void notifyRunEnded();
// Blocks until the counts differ from `seen` or `limit` passed; returns the counts.
StopEvents waitForStopEvents(const StopEvents& seen,
                             std::optional<std::chrono::milliseconds> limit = std::nullopt);

// Blocks the signals in the calling thread (threads started afterwards
// inherit it), so that only the main thread is interrupted; unblock undoes it.
// Nothing to do on Windows, where the handler runs on a thread of its own.
void blockStopSignals();
void unblockStopSignals();

// Stops the whole program as Ctrl-Z does, until it is continued (fg, SIGCONT).
// Nothing on Windows.
void suspendProgram();

}  // namespace quillet::cli
