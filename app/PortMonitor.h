// Runs the port change monitor for the window and hands each change over to
// the window's thread synchronously: the monitor's thread posts a queued call
// to the window and waits until the window has handled it, or until stop()
// has begun, whichever comes first. So stop(), called on the window's thread,
// never waits for a window that is itself waiting in stop().
#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quillet::serial {
class TRegMonitorThread;
}

namespace quillet::app {

class PortMonitor {
  public:
    // `onChange` runs on `context`'s thread, once per change the monitor
    // reports; `context` must outlive stop(). `folders`: what to watch;
    // empty for the system's own. `handedOver`, when given, is told on the
    // monitor's thread each time a change has been handed over, before the
    // wait for its handling.
    PortMonitor(QObject* context, std::function<void()> onChange,
                std::vector<std::string> folders = {}, std::function<void()> handedOver = {});
    ~PortMonitor();  // stop()
    PortMonitor(const PortMonitor&) = delete;
    PortMonitor& operator=(const PortMonitor&) = delete;

    void start();
    // Releases a pending hand-over, then wakes and joins the monitor's thread;
    // `onChange` is not called afterwards. Window's thread only; idempotent.
    void stop();

  private:
    struct Shared;

    std::shared_ptr<Shared> shared_;
    std::unique_ptr<serial::TRegMonitorThread> monitor_;
};

}  // namespace quillet::app
