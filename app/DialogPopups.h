// A dialog closed with Enter while its name box's completer list is up (Qt's
// own file dialog: a name typed, then Enter) leaves that list on the screen,
// where it takes the next key meant for the window.
#pragma once

#include <QWidget>

namespace quillet::app {

// Hides the completer lists of `dialog`'s name boxes; after the dialog closed.
void hideCompleterPopups(QWidget& dialog);

}  // namespace quillet::app
