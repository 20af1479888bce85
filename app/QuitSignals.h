// SIGTERM, SIGHUP, SIGINT and SIGQUIT (a log-out, a closed terminal, Ctrl-C or
// Ctrl-\ in the terminal that started it) close the window as its close
// button does, as often as they come: a running upload ends first (a
// bootloader cut half written leaves a dead device), the settings are
// written, then the program quits. A dialog the upload has open is answered as
// Cancel/No. On Windows, logging off or shutting down asks every window
// first (WM_QUERYENDSESSION) and then ends the programs that agreed at once:
// the window is closed as its close button does, and while it stays open (an
// upload, the station's boards under way) the end of the session is refused.
#pragma once

#include <QWidget>

namespace quillet::app {

void closeOnQuitSignals(QWidget& window);

}  // namespace quillet::app
