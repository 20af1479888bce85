// Why a port did not open, in the same words for the window and the command
// line; each adds its own next step (a list to choose from, an option to try).
#pragma once

#include <string>

#include "protocol/Sentences.h"
#include "serial/Channel.h"

namespace quillet::protocol {

// "There is no port ttyUSB0.", "Port ttyUSB0 is in use by another program.",
// "No permission to use port ttyUSB0."; "" when the reason is not one of
// these (the system's own words then say it).
std::string describeOpenFailure(serial::OpenFailure why, const std::string& port);
Sentences explainOpenFailure(serial::OpenFailure why, const std::string& port);

// Error:1 with the port no longer there: it went away while the upload waited
// for the device, which says more than the missing bootloader start. Each
// front end adds its next step.
std::string describePortGone(const std::string& port);
Sentences explainPortGone(const std::string& port);

}  // namespace quillet::protocol
