#include "protocol/PortOpenText.h"

namespace quillet::protocol {

std::string describeOpenFailure(serial::OpenFailure why, const std::string& port) {
    switch (why) {
        case serial::OpenFailure::NoSuchPort:
            return "There is no port " + port + ".";
        case serial::OpenFailure::InUse:
            return "Port " + port + " is in use by another program.";
        case serial::OpenFailure::NoPermission:
            return "No permission to use port " + port + ".";
        case serial::OpenFailure::None:
        case serial::OpenFailure::Other:
            break;
    }
    return "";
}

std::string describePortGone(const std::string& port) {
    return "The port " + port +
           " went away while the upload waited for the device (unplugged, or its adapter "
           "reset).";
}

}  // namespace quillet::protocol
