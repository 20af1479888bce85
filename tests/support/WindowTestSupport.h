// What the window tests share: one offscreen application per test program,
// with a private port folder and a private settings folder, and a port list
// that holds only the ports published in the private folder, so that no test
// ever sees, let alone opens, a serial port of the machine.
#pragma once

#include <QApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <functional>
#include <string>
#include <vector>

#include "app/Unit1.h"
#include "serial/PortList.h"
#include "serial/PortPath.h"

namespace quillet::test {

// $QUILLET_PORT_DIR of the test program.
inline QTemporaryDir& portDir() {
    static QTemporaryDir dir;
    return dir;
}

// $XDG_CONFIG_HOME of the test program, unless a test sets its own.
inline QTemporaryDir& configDir() {
    static QTemporaryDir dir;
    return dir;
}

// Stands in for /sys: no hardware ports.
inline QTemporaryDir& emptySysRoot() {
    static QTemporaryDir dir;
    return dir;
}

inline QApplication& application() {
    static int argc = 1;
    static char name[] = "window_test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        qputenv("QUILLET_PORT_DIR", QFile::encodeName(portDir().path()));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(configDir().path()));
        app::setUpScaling();
        auto* created = new QApplication(argc, argv);
        QApplication::setQuitOnLastWindowClosed(false);
        return created;
    }();
    return *app;
}

// The ports published in the port folder and nothing else; `watched`: the
// folders whose changes the window follows (empty: the system's).
inline app::PortSource privatePorts(std::vector<std::string> watched = {}) {
    app::PortSource source;
    source.list = [] {
        return serial::listPorts(emptySysRoot().path().toStdString(), serial::portFolder());
    };
    source.watched = std::move(watched);
    return source;
}

// The same ports given as the system's list is: with what is known of each
// (here their names alone), no list of names.
inline app::PortSource privatePortFacts(std::vector<std::string> watched = {}) {
    app::PortSource source = privatePorts(std::move(watched));
    source.facts = [names = std::move(source.list)] {
        std::vector<serial::PortFacts> facts;
        for (std::string& name : names()) {
            serial::PortFacts port;
            port.name = std::move(name);
            facts.push_back(std::move(port));
        }
        return facts;
    };
    source.list = nullptr;
    return source;
}

inline bool waitUntil(const std::function<bool()>& done, int ms = 20000) {
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

// Lets the window run on its own for `ms`: the time that a scenario lets pass
// (a port gone for a while), or the time in which what must not happen would
// have happened (no repaint). Never a wait for a state: that is waitUntil().
inline void runEventsFor(int ms) {
    waitUntil([] { return false; }, ms);
}

}  // namespace quillet::test
