// For demos and screenshots only (QUILLET_DEMO_AUTOPLAY=file, optionally
// QUILLET_DEMO_PORT=name): selects the port `port` (nothing happens when it
// is not listed), clicks
// "Upload SW" once, answers Qt's file dialog with `file` (the system's own
// dialog is left to whoever drives the demo) and prints each
// upload's last log line to standard output when it ends. The boot-upgrade
// confirmation is left to a person, unless `confirmBoot` (QUILLET_DEMO_CONFIRM=yes)
// answers it Yes.
#pragma once

#include <QString>

namespace quillet::app {

class TForm1;

void startDemoAutoplay(TForm1& form, const QString& file, const QString& port,
                       bool confirmBoot = false);

}  // namespace quillet::app
