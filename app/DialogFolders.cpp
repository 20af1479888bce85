/*
 * Chooses the file dialogs' first folder: on Windows, Documents if it exists as a folder, else
 * home; elsewhere, the current working folder.
 */
#include "app/DialogFolders.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace quillet::app {

QString firstDialogFolder() {
#ifdef Q_OS_WIN
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && QFileInfo(documents).isDir()) return documents;
    return QDir::homePath();
#else
    return QDir::currentPath();
#endif
}

}  // namespace quillet::app
