/*
 * Turns an upload result into the explanation lines shown after an "Error:N" line. These are the
 * code and its description, an optional note on how long the device kept sending, and, when the
 * port could not be opened, a reason plus the system's own text.
 */
#include "cli/ErrorText.h"

namespace quillet::cli {

namespace {

// None and Other give an empty string, so no reason line is added for them. The dialout-group
// advice is compiled only into Linux builds.
std::string whyNotOpen(serial::OpenFailure why, const std::string& port) {
    switch (why) {
        case serial::OpenFailure::NoSuchPort:
            return "There is no port " + port + ". See --list-ports.";
        case serial::OpenFailure::InUse:
            return "Port " + port + " is in use by another program. Close it and try again.";
        case serial::OpenFailure::NoPermission:
#ifdef __linux__
            return "No permission to use port " + port +
                   ". Join the dialout group (sudo usermod -aG dialout $USER), then log in "
                   "again.";
#else
            return "No permission to use port " + port + ".";
#endif
        case serial::OpenFailure::None:
        case serial::OpenFailure::Other:
            break;
    }
    return "";
}

}  // namespace

std::vector<std::string> explainError(const protocol::UploadResult& result,
                                      const std::string& port) {
    // A result without an error yields no lines at all.
    if (result.error == protocol::kNoError) return {};
    std::vector<std::string> lines{"Error " + std::to_string(result.error) + ": " +
                                   protocol::describeError(result.error)};
    if (result.keptSendingMs) lines.push_back(protocol::describeKeptSending(*result.keptSendingMs));
    if (result.error == protocol::kPortOpenFailed) {
        const std::string why = whyNotOpen(result.openFailure, port);
        // The reason line is skipped when whyNotOpen has nothing specific to say.
        if (!why.empty()) lines.push_back(why);
        if (!result.openFailureText.empty())
            lines.push_back("The system said: " + result.openFailureText);
    }
    return lines;
}

}  // namespace quillet::cli
