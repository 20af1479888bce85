#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <thread>

#include "serial/SystemChannel.h"

#ifdef __linux__
#include <asm/termbits.h>  // termios2: any speed through BOTHER
#include <linux/serial.h>  // serial_struct, ASYNC_LOW_LATENCY
#else
#include <termios.h>
#endif

#include "serial/OpenedPort.h"
#include "serial/PortHolder.h"

namespace quillet::serial {

namespace {

using Clock = std::chrono::steady_clock;

OpenFailure classify(int err) {
    switch (err) {
        case ENOENT:
        case ENODEV:
        case ENXIO:
        case ENOTDIR:
            return OpenFailure::NoSuchPort;
        case EBUSY:
        case EWOULDBLOCK:
            return OpenFailure::InUse;
        case EACCES:
        case EPERM:
            return OpenFailure::NoPermission;
        default:
            return OpenFailure::Other;
    }
}

// Waits until `fd` is ready for `events` or `deadline` passes. Returns the
// poll revents, 0 on timeout, -1 on a poll failure.
int waitReady(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        const auto left = deadline - Clock::now();
        pollfd p{fd, events, 0};
        // A busy machine may run this thread only after the deadline: what
        // came in time is there all the same, so look once without waiting.
        if (left <= Clock::duration::zero()) return ::poll(&p, 1, 0) > 0 ? p.revents : 0;
#ifdef __linux__
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
        timespec ts{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
        const int r = ppoll(&p, 1, &ts, nullptr);
#else
        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
        const int r = poll(&p, 1, static_cast<int>(ms));
#endif
        if (r > 0) return p.revents;
        if (r < 0 && errno != EINTR) return -1;
    }
}

#ifdef __linux__
using Termios = struct termios2;
bool readSettings(int fd, Termios& t) {
    return ioctl(fd, TCGETS2, &t) == 0;
}
bool writeSettings(int fd, const Termios& t) {
    return ioctl(fd, TCSETS2, &t) == 0;
}
void setSpeed(Termios& t, uint32_t baud) {
    t.c_cflag &= ~static_cast<tcflag_t>(CBAUD | (CBAUD << IBSHIFT));
    t.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    t.c_ispeed = baud;
    t.c_ospeed = baud;
}
uint32_t speedOf(const Termios& t) {
    return t.c_ospeed;
}
#else
using Termios = struct termios;
bool readSettings(int fd, Termios& t) {
    return tcgetattr(fd, &t) == 0;
}
bool writeSettings(int fd, const Termios& t) {
    return tcsetattr(fd, TCSANOW, &t) == 0;
}
void setSpeed(Termios& t, uint32_t baud) {
    cfsetispeed(&t, static_cast<speed_t>(baud));
    cfsetospeed(&t, static_cast<speed_t>(baud));
}
uint32_t speedOf(const Termios& t) {
    return static_cast<uint32_t>(cfgetospeed(&t));
}
#endif

// How long closing waits for written bytes to leave before the saved settings
// (perhaps another speed) are put back; a stuck line does not hold it longer.
constexpr auto kCloseDrainBound = std::chrono::milliseconds(1000);

// Before another process holding the port is reported, it is looked for
// again after this pause: a program that tried the port at the same moment
// and was refused has let go by then.
constexpr auto kHolderRecheck = std::chrono::milliseconds(150);

OpenResult failed(OpenFailure why, const std::string& step, int err) {
    return OpenResult::failed(why, step + ": " + std::strerror(err));
}

// Another process that holds the open port `fd`, if any.
std::optional<PortHolder> holderOf(int fd) {
    struct stat st {};
    if (!isatty(fd) || fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return std::nullopt;
    if (!otherHolderOfOpen(fd)) return std::nullopt;
    std::this_thread::sleep_for(kHolderRecheck);
    return otherHolder(st.st_rdev);
}

// Raw binary line: no input or output processing, no echo, no software flow
// control (it would swallow 0x11/0x13 bytes of the image). Hardware flow
// control stays as the driver reports it.
void makeRaw(Termios& t, uint8_t parity, uint8_t dataBits, uint8_t stopBits) {
    t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                        IXON | IXOFF | IXANY | INPCK);
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB);
    switch (dataBits) {
        case 5:
            t.c_cflag |= CS5;
            break;
        case 6:
            t.c_cflag |= CS6;
            break;
        case 7:
            t.c_cflag |= CS7;
            break;
        default:
            t.c_cflag |= CS8;
            break;
    }
    if (parity == kOddParity) t.c_cflag |= PARENB | PARODD;
    if (parity == kEvenParity) t.c_cflag |= PARENB;
    if (stopBits != kOneStopBit) t.c_cflag |= CSTOPB;
    t.c_cflag |= CREAD | CLOCAL;
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
}

}  // namespace

struct SystemChannel::Saved {
    Termios settings{};
    bool lowLatencySet = false;  // the low-latency flag was set by this open
};

SystemChannel::SystemChannel() = default;

SystemChannel::~SystemChannel() {
    closecom();
}

bool SystemChannel::isOpen() const {
    return port_ >= 0;
}

OpenResult SystemChannel::createcom(const std::string& path, uint32_t baud, uint8_t parity,
                                    uint8_t dataBits, uint8_t stopBits) {
    closecom();
    if (const std::string problem = namedPortProblem(path); !problem.empty())
        return OpenResult::failed(OpenFailure::Other, path + ": " + problem);
    port_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (port_ < 0) return failed(classify(errno), "open " + path, errno);
    // Checked on the descriptor, before anything about the port is changed.
    if (const std::string problem = openedPortProblem(port_, path); !problem.empty()) {
        ::close(port_);
        port_ = kInvalidPort;
        return OpenResult::failed(OpenFailure::Other, path + ": " + problem);
    }
    // A program that opened the port before, locking or not, would read the
    // device's bytes beside this one: refused, with its name.
    if (const auto holder = holderOf(port_))
        return OpenResult::failed(OpenFailure::InUse, inUseText(path, *holder));
    // Exclusive access: TIOCEXCL keeps other programs out (root excepted), the
    // lock keeps out every program that locks, root included.
    if (flock(port_, LOCK_EX | LOCK_NB) != 0)
        return failed(classify(errno), "flock " + path, errno);
    if (ioctl(port_, TIOCEXCL) != 0 && errno != ENOTTY)
        return failed(classify(errno), "ioctl TIOCEXCL " + path, errno);

    Termios t{};
    if (!readSettings(port_, t)) return failed(OpenFailure::Other, "tcgetattr " + path, errno);
    saved_ = std::make_unique<Saved>();
    saved_->settings = t;
    makeRaw(t, parity, dataBits, stopBits);
    setSpeed(t, baud);
    if (!writeSettings(port_, t)) return failed(OpenFailure::Other, "tcsetattr " + path, errno);
    // A driver that cannot do the rate may keep another one and still report
    // success: the settings are read back.
    Termios now{};
    if (!readSettings(port_, now)) return failed(OpenFailure::Other, "tcgetattr " + path, errno);
    if (!speedTaken(baud, speedOf(now)))
        return OpenResult::failed(OpenFailure::Other,
                                  "the port does not support " + std::to_string(baud) + " baud");
#ifdef __linux__
    // USB adapters hand on received bytes only every few milliseconds unless
    // asked for low latency; nothing on the wire changes. Drivers without the
    // setting (pseudo-terminals among them) refuse it, which is fine.
    serial_struct ss{};
    if (ioctl(port_, TIOCGSERIAL, &ss) == 0 && !(ss.flags & ASYNC_LOW_LATENCY)) {
        ss.flags |= ASYNC_LOW_LATENCY;
        saved_->lowLatencySet = ioctl(port_, TIOCSSERIAL, &ss) == 0;
    }
#endif

    readIntervalMs_ = kOpenReadIntervalMs;
    readConstantMs_ = kOpenReadConstantMs;
    return {};
}

bool SystemChannel::comtimeouts(uint32_t readConstantMs) {
    readIntervalMs_ = kReadIntervalMs;
    readConstantMs_ = readConstantMs;
    return isOpen();
}

int SystemChannel::readOnce(uint8_t* buf, int count) {
    if (!isOpen() || count <= 0) return 0;
    const auto start = Clock::now();
    const auto total = start + std::chrono::milliseconds(readConstantMs_);
    const auto interval = std::chrono::milliseconds(readIntervalMs_);
    int got = 0;
    Clock::time_point lastByte{};
    while (got < count) {
        auto deadline = total;
        if (got > 0 && lastByte + interval < deadline) deadline = lastByte + interval;
        const int ready = waitReady(port_, POLLIN, deadline);
        if (ready <= 0) break;  // timed out, or poll failed
        const ssize_t n = ::read(port_, buf + got, static_cast<size_t>(count - got));
        if (n > 0) {
            got += static_cast<int>(n);
            lastByte = Clock::now();
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            continue;
        } else {
            break;  // end of file or I/O error: the device is gone
        }
    }
    return got;
}

uint32_t SystemChannel::writeOnce(const uint8_t* data, uint32_t n) {
    if (!isOpen() || n == 0) return 0;
    const auto deadline =
        Clock::now() + std::chrono::milliseconds(uint64_t{kWritePerByteMs} * n + kWriteConstantMs);
    uint32_t written = 0;
    while (written < n) {
        const ssize_t w = ::write(port_, data + written, n - written);
        if (w > 0) {
            written += static_cast<uint32_t>(w);
            continue;
        }
        if (w < 0 && errno == EINTR) continue;
        if (w < 0 && errno != EAGAIN) break;
        const int ready = waitReady(port_, POLLOUT, deadline);
        if (ready <= 0 || (ready & (POLLERR | POLLNVAL | POLLHUP))) break;
    }
    return written;
}

// Once the bytes written have left (or the bound has passed).
void SystemChannel::restoreSettings() {
    if (!saved_) return;
    const auto giveUp = Clock::now() + kCloseDrainBound;
    int queued = 0;
    while (ioctl(port_, TIOCOUTQ, &queued) == 0 && queued > 0 && Clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
#ifdef __linux__
    serial_struct ss{};
    if (saved_->lowLatencySet && ioctl(port_, TIOCGSERIAL, &ss) == 0) {
        ss.flags &= ~ASYNC_LOW_LATENCY;
        ioctl(port_, TIOCSSERIAL, &ss);
    }
#endif
    writeSettings(port_, saved_->settings);
    saved_.reset();
}

bool SystemChannel::closecom() {
    if (isOpen()) {
        restoreSettings();
        ioctl(port_, TIOCNXCL);  // the tty may outlive us in another holder
        ::close(port_);
        port_ = kInvalidPort;
    }
    saved_.reset();
    return true;
}

void SystemChannel::clearRts() {
    int bits = TIOCM_RTS;
    if (isOpen()) ioctl(port_, TIOCMBIC, &bits);  // fails harmlessly on a pseudo-terminal
}

void SystemChannel::setDtr() {
    int bits = TIOCM_DTR;
    if (isOpen()) ioctl(port_, TIOCMBIS, &bits);
}

void SystemChannel::purge() {
    if (isOpen()) ioctl(port_, TCFLSH, TCIOFLUSH);
}

std::unique_ptr<Channel> makeChannel() {
    return std::make_unique<SystemChannel>();
}

}  // namespace quillet::serial
