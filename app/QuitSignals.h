// SIGTERM, SIGHUP, SIGINT and SIGQUIT (a log-out, a closed terminal, Ctrl-C or
// Ctrl-\ in the terminal that started it) close the window as its close
// button does, as often as they come: a running upload ends first (a
// bootloader cut half written leaves a dead device), the settings are
// written, then the program quits. A dialog the upload has open is answered as
// Cancel/No. Nothing on Windows, which sends a window its own close message.
#pragma once

#include <QWidget>

namespace quillet::app {

void closeOnQuitSignals(QWidget& window);

}  // namespace quillet::app
