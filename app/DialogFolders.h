// Where the window's file dialogs start when nothing was chosen yet in this
// run: on Windows the user's Documents folder (the working folder is the
// program's own, often one a normal user cannot write to); elsewhere the
// working folder, from which the program was started.
#pragma once

#include <QString>

namespace quillet::app {

QString firstDialogFolder();

}  // namespace quillet::app
