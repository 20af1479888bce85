// A window test program on a private desktop of its own: the desktop is
// started at first use, the program's application is made on it, and both go
// when the tests end, the application first (it would otherwise see its
// server die). A program registers the ending once:
//   const auto* const kEnvironment =
//       ::testing::AddGlobalTestEnvironment(new test::DesktopEnding(kDpi));
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include "support/Desktop.h"
#include "support/WindowTestSupport.h"

namespace quillet::test {

// The program's desktop, at the resolution (dots per inch) of the first call.
inline Desktop& programDesktop(int dpi) {
    static Desktop* d = new Desktop(dpi);
    return *d;
}

class DesktopEnding : public ::testing::Environment {
  public:
    explicit DesktopEnding(int dpi) : dpi_(dpi) {}
    void TearDown() override {
        if (qApp) delete qApp;
        delete &programDesktop(dpi_);
    }

  private:
    int dpi_;
};

// The program's application on its desktop (xcb, a runtime folder of its own),
// with Qt's own scale factor `scale` on top when it is not 1 (QT_SCALE_FACTOR,
// as a user may set it).
inline QApplication& desktopApplication(int dpi, double scale = 1) {
    static QTemporaryDir runtime;
    if (!qApp) {
        if (!programDesktop(dpi).ok())
            ADD_FAILURE() << "no X server with a window manager (Xvfb, openbox)";
        qputenv("QT_QPA_PLATFORM", "xcb");
        if (scale != 1) qputenv("QT_SCALE_FACTOR", QByteArray::number(scale));
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    }
    return application();
}

}  // namespace quillet::test
