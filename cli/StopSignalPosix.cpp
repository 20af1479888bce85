/*
 * Passes stop signals and ended runner threads to the main thread through two counters and a
 * self-pipe. The signal handler and notifyRunnerDone() each bump a counter, then write a byte.
 * waitForStopEvents() drains the pipe, compares the counts with the caller's last seen ones, and
 * sleeps in poll() until a byte arrives. installStopSignals() creates the pipe that every wake
 * writes to.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "cli/StopSignal.h"

namespace quillet::cli {

namespace {

int pipeFds[2] = {-1, -1};
std::atomic<int> signalsReceived{0};
std::atomic<int> runnersDone{0};
static_assert(std::atomic<int>::is_always_lock_free);

// Async-signal-safe. A full pipe is as good as a written byte: the reader wakes.
void wake() {
    const char byte = 1;
    [[maybe_unused]] const ssize_t w = ::write(pipeFds[1], &byte, 1);
}

extern "C" void onStopSignal(int) {
    const int saved = errno;
    signalsReceived.fetch_add(1, std::memory_order_relaxed);
    wake();
    errno = saved;
}

sigset_t stopSet() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

StopEvents current() {
    return {signalsReceived.load(std::memory_order_relaxed),
            runnersDone.load(std::memory_order_relaxed)};
}

}  // namespace

bool installStopSignals() {
    // The pipe is created only the first time, so a later call only registers the handlers again.
    if (pipeFds[0] < 0 && ::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    struct sigaction sa {};
    sa.sa_handler = onStopSignal;
    sigemptyset(&sa.sa_mask);
    // SA_RESTART resumes the system calls that the signal interrupts in the thread that takes it.
    sa.sa_flags = SA_RESTART;
    return ::sigaction(SIGINT, &sa, nullptr) == 0 && ::sigaction(SIGTERM, &sa, nullptr) == 0;
}

void notifyRunnerDone() {
    runnersDone.fetch_add(1, std::memory_order_relaxed);
    wake();
}

StopEvents waitForStopEvents(const StopEvents& seen) {
    for (;;) {
        // Counts go up before the byte is written: emptying the pipe first
        // and reading the counts after loses no event.
        char buf[64];
        while (::read(pipeFds[0], buf, sizeof buf) > 0) {
        }
        const StopEvents now = current();
        if (now != seen) return now;
        // Waits with no timeout. Any return from poll, interrupted or not, leads back to draining
        // the pipe and rechecking the counts.
        pollfd fd{pipeFds[0], POLLIN, 0};
        ::poll(&fd, 1, -1);
    }
}

void blockStopSignals() {
    const sigset_t set = stopSet();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void unblockStopSignals() {
    const sigset_t set = stopSet();
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

}  // namespace quillet::cli
