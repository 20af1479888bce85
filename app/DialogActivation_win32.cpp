#include <windows.h>

#include <QApplication>
#include <QWidget>

#include "app/DialogActivation.h"

namespace quillet::app {
namespace {

// A dialog box of the system's (its window class), activated while it is
// still being made, before it shows.
bool isDialogBox(HWND window) {
    wchar_t name[8] = {};
    return GetClassNameW(window, name, 8) == 6 && lstrcmpW(name, L"#32770") == 0;
}

// Asked before a window of this thread is activated: refused for a window
// that is not shown, except a dialog box about to show (any other window
// is visible by the time it is activated), so the activation stays with
// the window the user sees.
LRESULT CALLBACK beforeActivation(int code, WPARAM wp, LPARAM lp) {
    const HWND window = reinterpret_cast<HWND>(wp);
    if (code == HCBT_ACTIVATE && !IsWindowVisible(window) && !isDialogBox(window)) return 1;
    return CallNextHookEx(nullptr, code, wp, lp);
}

}  // namespace

DialogActivationGuard::DialogActivationGuard(QWidget& window)
    : window_(window),
      // Without the hook the dialog still works; the user clicks the window after it.
      hook_(SetWindowsHookExW(WH_CBT, beforeActivation, nullptr, GetCurrentThreadId())) {}

DialogActivationGuard::~DialogActivationGuard() {
    if (!hook_) return;
    UnhookWindowsHookEx(static_cast<HHOOK>(hook_));
    QWidget* top = window_.window();
    if (!QApplication::activeWindow() && top->isVisible() &&
        GetActiveWindow() == reinterpret_cast<HWND>(top->winId()))
        QApplication::setActiveWindow(top);
}

}  // namespace quillet::app
