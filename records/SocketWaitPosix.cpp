/*
 * Polls the one socket for the asked events; error and hang-up events also make poll's count
 * positive, so they come back as Ready.
 */
#include "records/SocketWait.h"

#include <poll.h>

#include <cerrno>
#include <cstring>

namespace quillet::records {

SocketWait waitForSocket(int socket, bool read, bool write, int milliseconds, std::string& error) {
    pollfd fd{socket, static_cast<short>((read ? POLLIN : 0) | (write ? POLLOUT : 0)), 0};
    const int n = ::poll(&fd, 1, milliseconds);
    if (n > 0) return SocketWait::Ready;
    // errno is read only when poll returned -1, since a zero count leaves it unset.
    if (n == 0 || errno == EINTR) return SocketWait::TimedOut;
    error = std::strerror(errno);
    return SocketWait::Failed;
}

}  // namespace quillet::records
