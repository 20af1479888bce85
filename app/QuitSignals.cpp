#include "app/QuitSignals.h"

#include <QApplication>
#include <QDialog>
#include <QSessionManager>

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>
#endif

namespace quillet::app {

#ifndef Q_OS_WIN

namespace {

int wakeFds[2] = {-1, -1};

// Async-signal-safe: one byte to the window's thread.
void onSignal(int) {
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(wakeFds[0], &byte, 1);
    errno = saved;
}

}  // namespace

void closeOnQuitSignals(QWidget& window) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, wakeFds) != 0) return;
    auto* notifier = new QSocketNotifier(wakeFds[1], QSocketNotifier::Read, &window);
    QObject::connect(notifier, &QSocketNotifier::activated, &window, [&window] {
        char bytes[64];
        while (::read(wakeFds[1], bytes, sizeof bytes) > 0) {
        }
        // Closing first: an upload asking for its file or a confirmation from
        // here on gets no for an answer; then the dialog open now is answered.
        window.close();
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
            dialog->reject();
    });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int sig : {SIGTERM, SIGHUP, SIGQUIT}) ::sigaction(sig, &action, nullptr);
    // Ctrl-C in the terminal that started the window. A shell starts a
    // background job with SIGINT ignored; that choice is kept.
    struct sigaction inherited {};
    if (::sigaction(SIGINT, nullptr, &inherited) == 0 && inherited.sa_handler != SIG_IGN)
        ::sigaction(SIGINT, &action, nullptr);
}

#else

void closeOnQuitSignals(QWidget& window) {
#if QT_CONFIG(sessionmanager)
    QObject::connect(
        qApp, &QGuiApplication::commitDataRequest, &window,
        [&window](QSessionManager& manager) {
            if (!window.close()) manager.cancel();
        },
        Qt::DirectConnection);
#else
    (void)window;
#endif
}

#endif

}  // namespace quillet::app
