/*
 * Turns a port that failed to open, or one that vanished, into translatable sentences. The
 * describe* functions join these sentences into the one English line the command line prints.
 */
#include "protocol/PortOpenText.h"

namespace quillet::protocol {

Sentences explainOpenFailure(serial::OpenFailure why, const std::string& port) {
    switch (why) {
        case serial::OpenFailure::NoSuchPort:
            return {{QUILLET_WORDS("Explanation", "There is no port %1."), {port}}};
        case serial::OpenFailure::InUse:
            return {
                {QUILLET_WORDS("Explanation", "Port %1 is in use by another program."), {port}}};
        case serial::OpenFailure::NoPermission:
            return {{QUILLET_WORDS("Explanation", "No permission to use port %1."), {port}}};
        // None and Other give no sentences, so describeOpenFailure returns "" for them and the
        // system's own text has to say why.
        case serial::OpenFailure::None:
        case serial::OpenFailure::Other:
            break;
    }
    return {};
}

std::string describeOpenFailure(serial::OpenFailure why, const std::string& port) {
    return joined(explainOpenFailure(why, port));
}

Sentences explainPortGone(const std::string& port) {
    return {{QUILLET_WORDS("Explanation",
                           "The port %1 went away while the upload waited for the device "
                           "(unplugged, or its adapter reset)."),
             {port}}};
}

std::string describePortGone(const std::string& port) {
    return joined(explainPortGone(port));
}

}  // namespace quillet::protocol
