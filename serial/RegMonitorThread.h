// Watches the system's set of serial ports and hands each change to its owner
// synchronously: the handler runs on the monitor's thread and returns only
// once the window has handled the change.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quillet::serial {

class TRegMonitorThread {
  public:
    using Handler = std::function<void()>;

    // Linux: watches `folders` with inotify; by default the tty devices
    // through a udev monitor (and /dev with inotify where no udev daemon
    // runs) and portFolder() with inotify, made if missing and watched only
    // when it can be trusted.
    // Windows: HKLM\HARDWARE\DEVICEMAP\SERIALCOMM, filter 15, subtree, named
    // event "RegMonitorChange" (its parent key until it exists; a change whose
    // signal another running copy reset is found within a second); `folders`
    // is ignored.
    explicit TRegMonitorThread(Handler onChange, std::vector<std::string> folders = {});
    ~TRegMonitorThread();  // Stop()
    TRegMonitorThread(const TRegMonitorThread&) = delete;
    TRegMonitorThread& operator=(const TRegMonitorThread&) = delete;

    // Returns once the watch is armed: every change made after it is reported.
    void Start();
    // Wakes the thread and joins it; the handler is not called afterwards.
    void Stop();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace quillet::serial
