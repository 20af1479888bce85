// Checks on a port once it is open (POSIX), made on the open descriptor
// itself: what passes is the very device that the upload then uses, whatever
// happens to its name meanwhile.
#pragma once

#include <string>

namespace quillet::serial {

// "" when the device open on `fd` (opened through `path`) may be used as a
// port; else why not, in words. Never a terminal that a session controls
// (this program's own through /dev/tty among them); a pseudo-terminal only
// when it belongs to this user; through a link of the port folder, only while
// the link still leads to this device and its publisher is alive.
std::string openedPortProblem(int fd, const std::string& path);

// Before the open: "" unless `path` names this program's own terminal
// (/dev/tty, or the device of its controlling terminal), which is then not
// even opened.
std::string namedPortProblem(const std::string& path);

}  // namespace quillet::serial
