// Fault plans by name, as the devsim program and the tests write them:
// "no-sync", "bad-check:status", "pulled:mid-block", ...
#pragma once

#include <optional>
#include <string>

#include "sim/Scenario.h"

namespace quillet::sim {

// None for an unknown name. The ms field keeps its default.
std::optional<FaultPlan> parseFault(const std::string& name);

// Every accepted form, one per line, for a usage text.
std::string faultUsage();

}  // namespace quillet::sim
