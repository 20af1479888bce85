// Ctrl-C (SIGINT) and SIGTERM as events: the handler only counts and writes a
// byte into a pipe; the main thread reads the pipe and decides what to do.
#pragma once

namespace quillet::cli {

// Installs the handlers; false if the pipe cannot be made.
bool installStopSignals();
// Readable once per signal received.
int stopSignalFd();
// Reads away what is pending; returns how many signals have come so far.
int takeStopSignals();

// Blocks the two signals in the calling thread (threads started afterwards
// inherit it), so that only the main thread is interrupted; unblock undoes it.
void blockStopSignals();
void unblockStopSignals();

}  // namespace quillet::cli
