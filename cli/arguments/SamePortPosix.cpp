/*
 * Finds two port names that reach the same character device, by following each name through stat
 * and comparing device numbers. A name that does not resolve to a character device is never
 * reported.
 */
#include <sys/stat.h>

#include <optional>

#include "cli/arguments/SamePort.h"
#include "serial/PortPath.h"

namespace quillet::cli {

namespace {

// The character device a port name leads to, links followed.
std::optional<dev_t> deviceOf(const std::string& port) {
    struct stat st {};
    // stat follows links, so a link and its target both give the target's device number.
    if (::stat(serial::devicePath(port).c_str(), &st) != 0 || !S_ISCHR(st.st_mode))
        return std::nullopt;
    return st.st_rdev;
}

}  // namespace

std::string sameDeviceTwice(const std::vector<std::string>& ports) {
    std::vector<std::optional<dev_t>> devices;
    for (const auto& port : ports) devices.push_back(deviceOf(port));
    // Each pair is compared once, j before i, and the earlier name is reported first. The
    // devices[i] test keeps two names that did not resolve from matching each other.
    for (size_t i = 0; i < ports.size(); ++i)
        for (size_t j = 0; j < i; ++j)
            if (devices[i] && devices[i] == devices[j])
                return ports[j] + " and " + ports[i] + " are the same device";
    return "";
}

}  // namespace quillet::cli
