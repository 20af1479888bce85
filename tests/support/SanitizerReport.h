// A program a test starts may report a fault of its own under the sanitizers
// (a leak, a bad access, undefined behaviour) and still end the way the test
// expects; its stderr shows the report, so a test checks it, whatever the
// exit status.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace quillet::test {

// The exit status the test script gives the sanitizers, apart from every
// status the programs use themselves.
constexpr int kSanitizerExitStatus = 86;

inline bool holdsSanitizerReport(const std::string& stderrText) {
    return stderrText.find("Sanitizer") != std::string::npos ||
           stderrText.find("runtime error:") != std::string::npos;
}

// Fails the current test with the report when `stderrText` holds one.
inline void expectNoSanitizerReport(const std::string& program, const std::string& stderrText) {
    EXPECT_FALSE(holdsSanitizerReport(stderrText)) << program << " reported:\n" << stderrText;
}

}  // namespace quillet::test
