// SIGTERM and SIGHUP (a log-out, a closed terminal) close the window as its
// close button does: a running upload ends first, the settings are written,
// then the program quits. A dialog the upload has open is answered as
// Cancel/No. Nothing on Windows, which sends a window its own close message.
#pragma once

#include <QWidget>

namespace quillet::app {

void closeOnQuitSignals(QWidget& window);

}  // namespace quillet::app
