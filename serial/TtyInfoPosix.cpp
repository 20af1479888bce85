/*
 * Reads sysfs attributes of a tty to decide, without opening it, whether real serial hardware is
 * behind it and whether it is a console. hasRealUart prefers the numeric type attribute and falls
 * back to the driver named by the device/driver symlink.
 */
#include "serial/TtyInfoPosix.h"

#include <unistd.h>

#include <fstream>
#include <sstream>

namespace quillet::serial {

namespace {

std::string driverName(const std::string& ttyDir) {
    std::string buf(4096, '\0');
    const std::string link = ttyDir + "/device/driver";
    const ssize_t n = ::readlink(link.c_str(), buf.data(), buf.size());
    // A target as long as the buffer may have been cut short, so it counts as unknown, as does a
    // missing link.
    if (n <= 0 || static_cast<size_t>(n) >= buf.size()) return {};
    buf.resize(static_cast<size_t>(n));
    const auto slash = buf.rfind('/');
    return slash == std::string::npos ? buf : buf.substr(slash + 1);
}

}  // namespace

bool hasRealUart(const std::string& ttyDir) {
    std::ifstream in(ttyDir + "/type");
    if (in) {
        int type = 0;
        // A type that cannot be parsed counts as no UART.
        return static_cast<bool>(in >> type) && type != 0;
    }
    // Older kernels bind 8250 ports to "serial8250"; without a readable type
    // such a port is taken for a placeholder.
    return driverName(ttyDir) != "serial8250";
}

bool isActiveConsole(const std::string& sysRoot, const std::string& name) {
    std::ifstream in(sysRoot + "/class/tty/console/active");
    std::string word;
    while (in >> word)
        if (word == name) return true;
    return false;
}

}  // namespace quillet::serial
