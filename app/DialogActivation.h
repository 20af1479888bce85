// The window takes the keyboard back when the system's file dialog closes.
// On Windows Qt shows its file dialogs as the system's own and keeps a hidden
// window of its own as the modal dialog meanwhile. When the system's dialog
// closes, the system activates the window that owns it; Qt, seeing the
// window activated while still blocked by that modal dialog, passes the
// activation on to the hidden window, which has no keyboard to give. On
// Windows the system activates the window again once the hidden one goes;
// under Wine that last activation never reaches the X server, and no window
// has the keyboard (Space and Enter do nothing until the user clicks).
// While a guard lives, no hidden window of this thread can be activated;
// at its end, Qt is told that `window` is active again where the system
// already has it so (no activation message comes for it then, and Qt's
// window shortcuts such as F1 answer only in the window Qt takes as active).
// Elsewhere it does nothing.
#pragma once

class QWidget;

namespace quillet::app {

class DialogActivationGuard {
  public:
    explicit DialogActivationGuard(QWidget& window);
    ~DialogActivationGuard();
    DialogActivationGuard(const DialogActivationGuard&) = delete;
    DialogActivationGuard& operator=(const DialogActivationGuard&) = delete;

  private:
    QWidget& window_;
    void* hook_ = nullptr;  // the system's hook while it lives
};

}  // namespace quillet::app
