// What the log offers besides its lines: the explanation of the last error
// code, kept until the next upload and reachable by mouse (the log's tooltip,
// wrapped), by keyboard (the log's menu: the Menu key or Shift+F10) and by a
// screen reader (the log's description, and the explanation's own box), and
// the program's version and licence ("About"), and a short help (F1).
#pragma once

#include <QString>
#include <QWidget>

namespace quillet::app {

// The explanation as a tooltip that wraps instead of running off the screen.
QString wrappedTooltip(const QString& text);

// A box with the explanation of "Error:N"; it does not block the caller.
void showErrorExplanation(QWidget* parent, int code, const QString& explanation);

// A box with the program's name, version, caption and licence.
void showAbout(QWidget* parent);

// A short help (F1): what to do, what the codes mean, where the records are
// (`records`: "" when uploads are not recorded).
void showHelp(QWidget* parent, const QString& records);

}  // namespace quillet::app
