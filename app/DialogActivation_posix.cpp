#include "app/DialogActivation.h"

namespace quillet::app {

// Qt's own dialogs (and the desktop's) give the window its activation back.
DialogActivationGuard::DialogActivationGuard(QWidget& window) : window_(window) {}
DialogActivationGuard::~DialogActivationGuard() = default;

}  // namespace quillet::app
