// A check as a user would make it, named in words ("A: speed 921600 chosen"):
// printed as PASS when it holds; otherwise a test failure at the caller's
// line with the name and the tail of what explains it (the window's output,
// the simulator's, the stored values).
#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <cstdio>
#include <source_location>

#include "WineWindow.h"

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

}  // namespace quillet::test
