/*
 * Turns on the station window's History action with Ctrl+H; each trigger either brings the open
 * history dialog forward, reading its page again, or opens the store named by QUILLET_DB and shows
 * a new HistoryView in a dialog of its own.
 */
#include "app/station/StationHistory.h"

#include <QAction>
#include <QDialog>
#include <QMessageBox>
#include <QVBoxLayout>
#include <cstdlib>
#include <string>

#include "app/station/HistoryView.h"
#include "app/station/StationWindow.h"

namespace quillet::app::station {

void attachHistory(StationWindow& window) {
    QAction* action = window.historyAction();
    action->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_H));
    action->setEnabled(true);
    action->setVisible(true);
    QObject::connect(action, &QAction::triggered, &window, [&window] {
        // One history window: opened again, it comes to the front with the
        // boards recorded since.
        if (auto* open = window.findChild<QDialog*>(QStringLiteral("historyWindow"))) {
            if (auto* view = open->findChild<HistoryView*>()) view->refresh();
            open->raise();
            open->activateWindow();
            return;
        }
        // Unset, the variable gives an empty url, which opens the station's default file.
        const char* env = std::getenv("QUILLET_DB");
        std::string error;
        auto store = HistoryView::openStore(env ? env : "", error);
        // A store that cannot be opened gives a warning, and no window is made.
        if (!store) {
            QMessageBox::warning(&window, HistoryView::tr("History"),
                                 HistoryView::tr("The records cannot be read: %1")
                                     .arg(QString::fromStdString(error)));
            return;
        }
        // A child of the station window, so findChild() above finds it while it is open.
        auto* dialog = new QDialog(&window);
        dialog->setObjectName(QStringLiteral("historyWindow"));
        // Deleted on close, view and reader with it; the next trigger then finds no dialog and
        // opens the store anew.
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setWindowTitle(HistoryView::tr("History"));
        auto* layout = new QVBoxLayout(dialog);
        layout->addWidget(new HistoryView(std::move(store), dialog));
        dialog->resize(1000, 600);
        dialog->show();
    });
}

}  // namespace quillet::app::station
