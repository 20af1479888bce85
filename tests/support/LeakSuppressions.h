// The one list of leaks that the sanitizer build leaves unsaid
// (tests/support/LeakSuppressions.cpp).
#pragma once

#include <string>

extern "C" const char* __lsan_default_suppressions();

namespace quillet::test {

extern const char kLeakSuppressions[];

// Writes the list to `path`, for LSAN_OPTIONS=suppressions=... of a program
// the test starts. False when it cannot be written.
bool writeLeakSuppressions(const std::string& path);

}  // namespace quillet::test
