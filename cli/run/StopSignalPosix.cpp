#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <ctime>

#include "cli/run/StopSignal.h"

namespace quillet::cli {

namespace {

int pipeFds[2] = {-1, -1};
std::atomic<int> interruptsReceived{0};
std::atomic<int> hangupsReceived{0};
std::atomic<int> runnersDone{0};
std::atomic<int> suspendsReceived{0};
std::atomic<int64_t> lastInterruptNs{0};  // CLOCK_MONOTONIC, as steady_clock
static_assert(std::atomic<int>::is_always_lock_free);
static_assert(std::atomic<int64_t>::is_always_lock_free);

// Async-signal-safe. A full pipe is as good as a written byte: the reader wakes.
void wake() {
    const char byte = 1;
    [[maybe_unused]] const ssize_t w = ::write(pipeFds[1], &byte, 1);
}

extern "C" void onStopSignal(int sig) {
    const int saved = errno;
    if (sig == SIGHUP) {
        hangupsReceived.fetch_add(1, std::memory_order_relaxed);
    } else if (sig == SIGTSTP) {
        suspendsReceived.fetch_add(1, std::memory_order_relaxed);
    } else {
        timespec t{};
        ::clock_gettime(CLOCK_MONOTONIC, &t);
        lastInterruptNs.store(int64_t{t.tv_sec} * 1000000000 + t.tv_nsec,
                              std::memory_order_relaxed);
        interruptsReceived.fetch_add(1, std::memory_order_relaxed);
    }
    wake();
    errno = saved;
}

sigset_t stopSet() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    sigaddset(&set, SIGQUIT);
    sigaddset(&set, SIGTSTP);
    sigaddset(&set, SIGUSR1);
    sigaddset(&set, SIGUSR2);
    sigaddset(&set, SIGALRM);
    return set;
}

StopEvents current() {
    // The count is read first: a last time at least as new as the count.
    StopEvents e{interruptsReceived.load(), hangupsReceived.load(), runnersDone.load(),
                 suspendsReceived.load()};
    e.lastInterrupt = std::chrono::steady_clock::time_point(
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::nanoseconds(lastInterruptNs.load())));
    return e;
}

}  // namespace

bool installStopSignals() {
    if (pipeFds[0] < 0 && ::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    struct sigaction sa {};
    sa.sa_handler = onStopSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    // SIGUSR1, SIGUSR2 and SIGALRM, which would end the program on the spot
    // (a boot update cut, no record), stop it as SIGTERM does.
    for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGUSR1, SIGUSR2, SIGALRM})
        if (::sigaction(sig, &sa, nullptr) != 0) return false;
    return ::sigaction(SIGPIPE, &ignore, nullptr) == 0 &&
           ::sigaction(SIGXFSZ, &ignore, nullptr) == 0 &&
           ::sigaction(SIGTTOU, &ignore, nullptr) == 0;
}

void notifyRunnerDone() {
    runnersDone.fetch_add(1, std::memory_order_relaxed);
    wake();
}

void notifyRunEnded() {}

StopEvents waitForStopEvents(const StopEvents& seen,
                             std::optional<std::chrono::milliseconds> limit) {
    const auto until = std::chrono::steady_clock::now() + limit.value_or(std::chrono::hours(0));
    for (;;) {
        // Counts go up before the byte is written: emptying the pipe first
        // and reading the counts after loses no event.
        char buf[64];
        while (::read(pipeFds[0], buf, sizeof buf) > 0) {
        }
        const StopEvents now = current();
        if (now != seen) return now;
        int timeoutMs = -1;
        if (limit) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(
                until - std::chrono::steady_clock::now());
            if (left.count() <= 0) return now;
            timeoutMs = static_cast<int>(std::min<long long>(left.count(), 1 << 30));
        }
        pollfd fd{pipeFds[0], POLLIN, 0};
        ::poll(&fd, 1, timeoutMs);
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

void suspendProgram() {
    // SIGSTOP, not SIGTSTP: stops the program also where the system would
    // drop a SIGTSTP (a process group without a shell).
    ::kill(::getpid(), SIGSTOP);
}

}  // namespace quillet::cli
