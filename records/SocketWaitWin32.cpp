#include "records/SocketWait.h"

#include <winsock2.h>

#include <cstdio>

namespace quillet::records {

// select, not WSAPoll: WSAPoll of older Windows never reports a connection
// that was refused, select reports it in the exception set.
SocketWait waitForSocket(int socket, bool read, bool write, int milliseconds, std::string& error) {
    const auto s = static_cast<SOCKET>(socket);
    fd_set readable, writable, failed;
    FD_ZERO(&readable);
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    if (read) FD_SET(s, &readable);
    if (write) FD_SET(s, &writable);
    FD_SET(s, &failed);
    timeval wait{milliseconds / 1000, (milliseconds % 1000) * 1000};
    const int n = ::select(0, &readable, &writable, &failed, &wait);
    if (n > 0) return SocketWait::Ready;
    if (n == 0) return SocketWait::TimedOut;
    char text[64];
    std::snprintf(text, sizeof text, "cannot wait for the server's socket (error %d)",
                  WSAGetLastError());
    error = text;
    return SocketWait::Failed;
}

}  // namespace quillet::records
