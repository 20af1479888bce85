// A check as a user would make it, named in words ("A: speed 921600 chosen"):
// printed as PASS when it holds; otherwise a test failure at the caller's
// line with the name and the tail of what explains it (the window's output,
// the simulator's, the stored values).
#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <cstdio>
#include <memory>
#include <source_location>

#include "WinePrefix.h"
#include "WineWindow.h"
#include "support/Desktop.h"

namespace quillet::test {

inline bool check(bool ok, const QString& name, const QString& why = {},
                  const std::source_location where = std::source_location::current()) {
    if (ok)
        std::printf("PASS %s\n", qPrintable(name));
    else
        ADD_FAILURE_AT(where.file_name(), static_cast<int>(where.line()))
            << "FAIL " << name.toStdString() << (why.isEmpty() ? "" : "\n")
            << tail(why).toStdString();
    std::fflush(stdout);
    return ok;
}

// A test on a desktop of its own (Xvfb with openbox) with a Wine prefix of
// its own: the desktop first, as the prefix's Wine takes its display.
class WineDesktopTest : public ::testing::Test {
  protected:
    void SetUp() override {
        desktop_ = std::make_unique<Desktop>(96);
        ASSERT_TRUE(desktop_->ok()) << "Xvfb with openbox";
        prefix_ = std::make_unique<WinePrefix>(true);
        ASSERT_TRUE(prefix_->ok()) << "a Wine prefix from the template";
    }

    std::unique_ptr<Desktop> desktop_;
    std::unique_ptr<WinePrefix> prefix_;
};

}  // namespace quillet::test
