// A linked pair of pseudo-terminals for the Windows tests under Wine (a Linux
// program, built by the Linux build as quillet-pty-link): what is written on one slave is
// read on the other, like two ports joined by a null-modem cable. Prints the
// two slave paths on one line, then relays until it is terminated.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>

namespace {

volatile std::sig_atomic_t stopping = 0;

void onSignal(int) {
    stopping = 1;
}

// Copies what is readable on `from` to `to`; false when `from` is gone.
bool relay(int from, int to) {
    unsigned char buf[4096];
    const ssize_t n = read(from, buf, sizeof buf);
    if (n < 0) return errno == EAGAIN || errno == EINTR || errno == EIO;
    for (ssize_t done = 0; done < n;) {
        const ssize_t w = write(to, buf + done, static_cast<size_t>(n - done));
        if (w < 0 && errno != EINTR && errno != EAGAIN) return true;  // the far side drops it
        if (w > 0) done += w;
    }
    return n > 0;
}

}  // namespace

int main() {
    int master[2];
    int slave[2];  // kept open so the masters never see a hang-up between opens
    char name[2][128] = {};
    termios raw{};
    cfmakeraw(&raw);
    for (int i = 0; i < 2; ++i) {
        if (openpty(&master[i], &slave[i], name[i], &raw, nullptr) != 0) {
            std::perror("openpty");
            return 1;
        }
    }
    std::signal(SIGTERM, onSignal);
    std::signal(SIGINT, onSignal);
    std::signal(SIGHUP, SIG_IGN);
    std::printf("%s %s\n", name[0], name[1]);
    std::fflush(stdout);

    while (!stopping) {
        pollfd p[2] = {{master[0], POLLIN, 0}, {master[1], POLLIN, 0}};
        const int r = poll(p, 2, 200);
        if (r < 0 && errno != EINTR) return 1;
        if (r <= 0) continue;
        // A hang-up alone (no data) is what a closed Wine handle leaves: wait for the next open.
        if ((p[0].revents & POLLIN) && !relay(master[0], master[1])) usleep(10000);
        if ((p[1].revents & POLLIN) && !relay(master[1], master[0])) usleep(10000);
        if ((p[0].revents | p[1].revents) & (POLLHUP | POLLERR)) usleep(10000);
    }
    return 0;
}
