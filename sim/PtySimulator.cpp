#include "sim/PtySimulator.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#ifdef __linux__
#include <sys/prctl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#endif
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <system_error>
#include <utility>
#include <vector>

#include "serial/PortPath.h"

namespace quillet::sim {
namespace {

// With pacing, bytes the host wrote are read no further ahead than this.
constexpr double kRxLeadMs = 5;
// With pacing, a timed wake-up comes this much early and spins the rest.
constexpr double kSpinLeadMs = 2.0;
constexpr size_t kChunk = 4096;
// Before a pulled cable closes the line, the host may read what is on it for this long.
constexpr double kHangUpGraceMs = 500;
constexpr double kHangUpPollMs = 2;
// The nice value of the device's thread, where the system allows it.
constexpr int kDevicePriority = -10;
// Its real-time priority where allowed: the lowest, above every ordinary thread.
constexpr int kDeviceRealTimePriority = 1;

[[noreturn]] void fail(const char* what) {
    throw std::system_error(errno, std::generic_category(), what);
}

void closeFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

timespec spanOf(double ms) {
    ms = std::max(ms, 0.0);
    const double whole = std::floor(ms / 1000);
    return {static_cast<time_t>(whole), static_cast<long>((ms - whole * 1000) * 1e6)};
}

}  // namespace

PtySimulator::PtySimulator(Scenario scenario)
    : device_(std::move(scenario)), epoch_(std::chrono::steady_clock::now()) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0) fail("posix_openpt");
    if (::grantpt(master) != 0 || ::unlockpt(master) != 0) {
        ::close(master);
        fail("pseudo-terminal");
    }
    serve(master);
}

PtySimulator::PtySimulator(Scenario scenario, int master)
    : device_(std::move(scenario)), epoch_(std::chrono::steady_clock::now()) {
    if (master < 0) {
        errno = EBADF;
        fail("pseudo-terminal");
    }
    serve(master);
}

void PtySimulator::serve(int master) {
    master_ = master;
    ::fcntl(master_, F_SETFD, FD_CLOEXEC);
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    char name[128];
    if (::ptsname_r(master_, name, sizeof name) != 0) fail("pseudo-terminal");
    slavePath_ = name;
    slave_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (slave_ < 0) fail("open slave");
    termios tio{};
    if (::tcgetattr(slave_, &tio) != 0) fail("tcgetattr");
    ::cfmakeraw(&tio);
    if (::tcsetattr(slave_, TCSANOW, &tio) != 0) fail("tcsetattr");
    if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) fail("pipe2");
}

PtySimulator::~PtySimulator() {
    stop();
    closeFd(wake_[0]);
    closeFd(wake_[1]);
}

void PtySimulator::publish(const std::string& name) {
    published_.reset();
    published_ = std::make_unique<serial::PublishedPort>(serial::portFolder(), name, slavePath_);
}

double PtySimulator::nowMs() const {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - epoch_)
        .count();
}

void PtySimulator::start() {
    if (started_) return;
    started_ = true;
    {
        std::lock_guard lock(mutex_);
        device_.start(nowMs());
    }
    thread_ = std::thread([this] { run(); });
}

void PtySimulator::stop() {
    if (thread_.joinable()) {
        const char stop = 1;
        (void)!::write(wake_[1], &stop, 1);
        thread_.join();
    }
    published_.reset();
    hangUp();
}

int PtySimulator::unreadBytes() const {
    int n = 0;
    return slave_ >= 0 && ::ioctl(slave_, FIONREAD, &n) == 0 ? n : 0;
}

bool PtySimulator::takeBackUnread() {
    // Reading them ourselves, not flushing, tells for certain whether the
    // host got them first.
    bool took = false;
    uint8_t junk[256];
    while (slave_ >= 0 && ::read(slave_, junk, sizeof junk) > 0) took = true;
    return took;
}

void PtySimulator::hangUp() {
    closeFd(master_);
    closeFd(slave_);
}

HostSeen PtySimulator::record() const {
    std::lock_guard lock(mutex_);
    return device_.record();
}

UploadSeen PtySimulator::upload(size_t index) const {
    std::lock_guard lock(mutex_);
    const auto& uploads = device_.record().uploads;
    return index < uploads.size() ? uploads[index] : UploadSeen{};
}

std::vector<PtySimulator::CatchTimes> PtySimulator::catchTimes(size_t first) const {
    const double epochMs =
        std::chrono::duration<double, std::milli>(epoch_.time_since_epoch()).count();
    std::vector<CatchTimes> times;
    std::lock_guard lock(mutex_);
    const auto& uploads = device_.record().uploads;
    for (size_t i = first; i < uploads.size(); ++i) {
        if (uploads[i].syncReadMs && uploads[i].syncAnsweredMs)
            times.push_back({i, epochMs + *uploads[i].syncReadMs, epochMs + *uploads[i].syncAnsweredMs});
    }
    return times;
}

int PtySimulator::uploadsCompleted() const {
    std::lock_guard lock(mutex_);
    return device_.record().uploadsCompleted();
}

size_t PtySimulator::powerOns() const {
    std::lock_guard lock(mutex_);
    return device_.record().uploads.size();
}

bool PtySimulator::waitFor(const std::function<bool(const HostSeen&)>& done,
                           std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return done(device_.record()); });
}

bool PtySimulator::waitForUploads(int count, std::chrono::milliseconds timeout) {
    return waitFor([count](const HostSeen& r) { return r.uploadsCompleted() >= count; }, timeout);
}

void PtySimulator::run() {
#ifdef __linux__
    // Bytes go out when they are due on the simulated line; the default 50 us
    // timer slack would make every timed wake-up late by up to a few byte
    // times at the fast rates, and that lateness would count as the host's.
    prctl(PR_SET_TIMERSLACK, 1UL);
    // The device is hardware to the host: a busy machine must not keep it from
    // answering in time (the host gives the sync answer 50 ms). Where that is
    // allowed (root, CAP_SYS_NICE) this thread runs ahead of ordinary ones:
    // first choice the lowest real-time class, which a waking thread gets the
    // processor at once with (the kernel keeps a share of every second for
    // ordinary threads); else a
    // raised nice value.
    const sched_param realTime{kDeviceRealTimePriority};
    const bool realTimeSet = pthread_setschedparam(pthread_self(), SCHED_FIFO, &realTime) == 0;
    if (!realTimeSet) (void)setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), kDevicePriority);
    // Its spins run as an ordinary thread: a real-time thread that spins
    // keeps every other one of its class off its processor until it is done,
    // and many devices on one machine (a line of them) would then answer
    // each other's turns tens of milliseconds late, and use up the real-time
    // share of the second (after which the kernel stops them all for 50 ms).
    const auto spinOrdinary = [realTimeSet, &realTime](bool ordinary) {
        if (!realTimeSet) return;
        const sched_param normal{0};
        (void)pthread_setschedparam(pthread_self(), ordinary ? SCHED_OTHER : SCHED_FIFO,
                                    ordinary ? &normal : &realTime);
    };
#else
    const auto spinOrdinary = [](bool) {};
#endif
    const uint32_t baud = device_.scenario().baud;
    const size_t readChunk =
        baud ? std::clamp<size_t>(static_cast<size_t>(kRxLeadMs * baud / 10000), 1, kChunk)
             : kChunk;
    std::vector<uint8_t> pending;
    size_t written = 0;
    size_t syncAnswerAt = SIZE_MAX;  // its place in pending, if there
    uint8_t buffer[kChunk];

    for (;;) {
        double now = nowMs();
        std::optional<double> due;
        double holdReadUntil = 0;
        {
            std::lock_guard lock(mutex_);
            if (written == pending.size() && master_ >= 0) {
                pending.clear();
                written = 0;
                const std::vector<OutByte> dueBytes = device_.takeDue(now, kChunk);
                bool firstSkipped = false;
                for (size_t k = 0; k < dueBytes.size(); ++k) {
                    OutByte b = dueBytes[k];
                    // A device thread woken late finds several start markers
                    // due at once: they would go out back to back, and the
                    // host would read the second as the answer to the sync
                    // byte it sent for the first. The last one stands for
                    // them (as the first after power-on, if that was one).
                    if (b.ready && k + 1 < dueBytes.size() && dueBytes[k + 1].ready) {
                        firstSkipped = firstSkipped || !b.repeat;
                        continue;
                    }
                    if (b.ready && std::exchange(firstSkipped, false)) b.repeat = false;
                    if (b.ready && b.repeat && pending.empty() && !takeBackUnread()) {
                        // The host read the last 'Z' and is answering it.
                        device_.readyTaken(now);
                        continue;
                    }
                    // Nobody heard an earlier 'Z' the host has not read: drop it.
                    if (b.ready && pending.empty()) ::tcflush(slave_, TCIFLUSH);
                    if (b.syncAnswer) syncAnswerAt = pending.size();
                    pending.push_back(b.value);
                }
            }
            due = device_.nextDueMs();
            if (device_.hungUp() && master_ >= 0) {
                // The bytes sent before the cable was pulled reach the host
                // first: closing the master would throw away what it has not read.
                const double at = device_.hungUpAtMs();
                if (written == pending.size() && at <= now &&
                    (unreadBytes() == 0 || at + kHangUpGraceMs <= now)) {
                    hangUp();
                } else {
                    due = std::max(at, now + kHangUpPollMs);
                }
            }
            if (baud && device_.rxBusyUntilMs() > now + kRxLeadMs) {
                holdReadUntil = device_.rxBusyUntilMs() - kRxLeadMs;
            }
        }
        changed_.notify_all();

        if (master_ >= 0 && written < pending.size()) {
            const ssize_t n = ::write(master_, pending.data() + written, pending.size() - written);
            if (n > 0) written += static_cast<size_t>(n);
            if (written > syncAnswerAt) {
                syncAnswerAt = SIZE_MAX;
                std::lock_guard lock(mutex_);
                device_.syncAnswered(nowMs());
            }
        }
        const bool writing = written < pending.size();

        pollfd fds[2] = {{wake_[0], POLLIN, 0}, {master_, 0, 0}};
        if (master_ >= 0) {
            if (holdReadUntil == 0) fds[1].events |= POLLIN;
            if (writing) fds[1].events |= POLLOUT;
        }
        std::optional<double> wakeAt = writing ? std::nullopt : due;
        if (holdReadUntil > 0) wakeAt = std::min(wakeAt.value_or(holdReadUntil), holdReadUntil);
        // On a paced line the device acts on time: sleep until shortly before,
        // then spin. A sleep alone wakes late (on a virtual machine short
        // sleeps overrun by milliseconds now and then), and the lateness
        // would count as the host's turnaround.
        const bool onTime = baud && wakeAt && wakeAt == due;
        const double spinUntil = wakeAt.value_or(0);
        now = nowMs();
        const timespec span = spanOf(wakeAt.value_or(0) - (onTime ? kSpinLeadMs : 0) - now);
        const int ready = ::ppoll(fds, master_ >= 0 ? 2 : 1, wakeAt ? &span : nullptr, nullptr);
        if (ready == 0 && onTime && nowMs() < spinUntil) {
            spinOrdinary(true);
            while (nowMs() < spinUntil) {
            }
            spinOrdinary(false);
        }

        if (fds[0].revents & POLLIN) return;
        if (master_ >= 0 && (fds[1].revents & POLLIN)) {
            const ssize_t n = ::read(master_, buffer, readChunk);
            if (n > 0) {
                std::lock_guard lock(mutex_);
                device_.hostWrote(buffer, static_cast<size_t>(n), nowMs());
            }
        }
    }
}

}  // namespace quillet::sim
