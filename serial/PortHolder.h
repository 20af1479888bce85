// Who else has a serial device open (POSIX): the same search as fuser's,
// through the open descriptors listed under /proc/<pid>/fd. Only processes
// whose descriptors this user may read are seen: the user's own, or all of
// them for root.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace quillet::serial {

struct PortHolder {
    int pid = 0;
    std::string name;  // the process's command name (/proc/<pid>/comm)
};

// A process other than this one that holds the character device `device`
// open. A process that also holds the master side of that pseudo-terminal is
// its other end (a simulated device), not a competitor, and is not reported.
// `procRoot` is "/proc" but for tests. Nothing on systems without /proc.
std::optional<PortHolder> otherHolder(dev_t device, const std::string& procRoot = "/proc");

// The same for several devices in one look at every process: the answers in
// the order of `devices`.
std::vector<std::optional<PortHolder>> otherHolders(const std::vector<dev_t>& devices,
                                                    const std::string& procRoot = "/proc");

// The same answer for the device that this process has just opened as `fd`,
// made cheap for a station of many ports: a search looks at every descriptor
// on the machine, so the ports that ask at the same time share one search,
// and (on Linux) a device node once searched is watched for opens (inotify)
// and searched again only when it was opened since by something other than
// this process's opens through here, or the last search found a holder.
std::optional<PortHolder> otherHolderOfOpen(int fd);

// "ttyUSB0 is in use by minicom (PID 4242)", the port named by `path`
// without its "/dev/", or by the last part of a link's path.
std::string inUseText(const std::string& path, const PortHolder& holder);

}  // namespace quillet::serial
