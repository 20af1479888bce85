// The ports that the Windows test run provides: a linked pair (what one side
// writes the other reads, like a null-modem cable), named by the environment.
#pragma once

#include <cstdlib>
#include <string>

namespace quillet::test {

// QUILLET_WIN_PORT: the port under test. QUILLET_WIN_PEER: its other end.
inline std::string envPort(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

}  // namespace quillet::test
