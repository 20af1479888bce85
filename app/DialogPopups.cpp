#include "app/DialogPopups.h"

#include <QAbstractItemView>
#include <QCompleter>

namespace quillet::app {

void hideCompleterPopups(QWidget& dialog) {
    // findChildren searches all descendants, so completers nested inside the dialog's layouts are
    // found too.
    for (QCompleter* completer : dialog.findChildren<QCompleter*>()) {
        QAbstractItemView* list = completer->popup();
        if (list && list->isVisible()) list->hide();
    }
}

}  // namespace quillet::app
