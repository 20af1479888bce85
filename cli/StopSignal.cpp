/*
 * Turns SIGINT and SIGTERM into a count plus a byte on a non-blocking pipe. The main thread can
 * wait on stopSignalFd() and call takeStopSignals() for the total. The block and unblock helpers
 * limit which threads the signals interrupt.
 */
#include "cli/StopSignal.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace quillet::cli {

namespace {

int pipeFds[2] = {-1, -1};
std::atomic<int> received{0};
static_assert(std::atomic<int>::is_always_lock_free);

// Does only async-signal-safe work, an atomic add and a write. errno is saved because the write
// may change it under the interrupted code.
extern "C" void onStopSignal(int) {
    const int saved = errno;
    received.fetch_add(1, std::memory_order_relaxed);
    const char byte = 1;
    [[maybe_unused]] const ssize_t w = ::write(pipeFds[1], &byte, 1);
    errno = saved;
}

sigset_t stopSet() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

}  // namespace

bool installStopSignals() {
    if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    struct sigaction sa {};
    sa.sa_handler = onStopSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    return ::sigaction(SIGINT, &sa, nullptr) == 0 && ::sigaction(SIGTERM, &sa, nullptr) == 0;
}

int stopSignalFd() {
    return pipeFds[0];
}

// Drains the pipe until it is empty (the read end is non-blocking) and returns the running total,
// not the number since the last call.
int takeStopSignals() {
    char buf[64];
    while (::read(pipeFds[0], buf, sizeof buf) > 0) {
    }
    return received.load(std::memory_order_relaxed);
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
