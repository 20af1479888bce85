// A raw pseudo-terminal pair for channel tests: the test plays the device on
// the master side while the channel opens the slave path.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

namespace quillet::test {

struct Pty {
    int master = -1;
    int slave = -1;  // kept open so the master never sees a hang-up between opens
    std::string path;

    Pty() {
        char name[128] = {};
        termios raw{};
        cfmakeraw(&raw);
        if (openpty(&master, &slave, name, &raw, nullptr) == 0) path = name;
    }
    ~Pty() {
        if (slave >= 0) close(slave);
        if (master >= 0) close(master);
    }
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    void write(const std::vector<uint8_t>& bytes) const {
        ssize_t r = ::write(master, bytes.data(), bytes.size());
        (void)r;
    }
    // Everything the master has received so far (non-blocking).
    std::vector<uint8_t> drain() const {
        std::vector<uint8_t> out;
        const int flags = fcntl(master, F_GETFL);
        fcntl(master, F_SETFL, flags | O_NONBLOCK);
        uint8_t buf[4096];
        for (ssize_t n; (n = ::read(master, buf, sizeof buf)) > 0;)
            out.insert(out.end(), buf, buf + n);
        fcntl(master, F_SETFL, flags);
        return out;
    }
    // What the master receives until it has `count` bytes or `ms` pass.
    std::vector<uint8_t> receive(size_t count, int ms = 5000) const {
        std::vector<uint8_t> out;
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (out.size() < count && std::chrono::steady_clock::now() < until) {
            pollfd p{master, POLLIN, 0};
            if (poll(&p, 1, 10) != 1) continue;
            const std::vector<uint8_t> more = drain();
            out.insert(out.end(), more.begin(), more.end());
        }
        return out;
    }
    // True once `count` bytes the master wrote wait unread at the slave's end
    // (a pseudo-terminal passes them on a moment after the write).
    bool arrived(int count, int ms = 5000) const {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (int n = 0; std::chrono::steady_clock::now() < until; usleep(1000)) {
            if (ioctl(slave, FIONREAD, &n) == 0 && n >= count) return true;
        }
        return false;
    }
};

}  // namespace quillet::test
