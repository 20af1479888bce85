// quillet-cli --list-ports: the ports with where they are plugged and which
// adapter each is, in columns or as JSON.
#pragma once

#include <string>
#include <vector>

#include "serial/PortFacts.h"

namespace quillet::cli {

// A header line, then one line per port: PORT, LOCATION, ID (vendor:product),
// SERIAL, ADAPTER; "-" where nothing is known.
std::string portTable(const std::vector<serial::PortFacts>& ports);

// One JSON array of objects, one per port, every fact named (empty ones "").
std::string portJson(const std::vector<serial::PortFacts>& ports);

}  // namespace quillet::cli
