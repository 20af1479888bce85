// Waiting, for a while, until a server's socket can be read or written: the
// one wait of a call on the fleet's server (poll on POSIX, select on Windows).
#pragma once

#include <string>

namespace quillet::records {

enum class SocketWait { Ready, TimedOut, Failed };

// Waits up to `milliseconds` until `socket` (as libpq's PQsocket gives it) is
// readable (`read`) or writable (`write`); also Ready when the socket has
// failed (a refused connection: the caller's next libpq call says why).
// A signal's interruption counts as TimedOut. Failed sets `error`.
SocketWait waitForSocket(int socket, bool read, bool write, int milliseconds, std::string& error);

}  // namespace quillet::records
