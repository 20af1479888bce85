#include "app/PortMonitor.h"

#include <QMetaObject>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "serial/RegMonitorThread.h"

namespace quillet::app {

// What the monitor's thread and the window's thread share; the queued calls
// hold it too, so one that arrives late finds `stopping` set.
struct PortMonitor::Shared {
    QObject* context = nullptr;
    std::function<void()> onChange;
    std::function<void()> handedOver;
    std::mutex mutex;
    std::condition_variable handled;
    uint64_t posted = 0;  // changes handed over
    uint64_t done = 0;    // of those, handled by the window
    bool stopping = false;

    // Monitor's thread: hands one change over and waits for its handling.
    static void handOver(const std::shared_ptr<Shared>& self) {
        std::unique_lock lock(self->mutex);
        if (self->stopping) return;
        const uint64_t ticket = ++self->posted;
        lock.unlock();
        const bool queued = QMetaObject::invokeMethod(
            self->context, [self, ticket] { self->handle(ticket); }, Qt::QueuedConnection);
        if (queued && self->handedOver) self->handedOver();
        lock.lock();
        if (!queued) return;
        self->handled.wait(lock, [&] { return self->done >= ticket || self->stopping; });
    }

    // Window's thread.
    void handle(uint64_t ticket) {
        {
            std::lock_guard lock(mutex);
            if (stopping) return;
        }
        // Released even if the window's handler throws.
        struct Release {
            Shared& s;
            uint64_t ticket;
            ~Release() {
                std::lock_guard lock(s.mutex);
                if (s.done < ticket) s.done = ticket;
                s.handled.notify_all();
            }
        } release{*this, ticket};
        onChange();
    }
};

PortMonitor::PortMonitor(QObject* context, std::function<void()> onChange,
                         std::vector<std::string> folders, std::function<void()> handedOver)
    : shared_(std::make_shared<Shared>()) {
    shared_->context = context;
    shared_->onChange = std::move(onChange);
    shared_->handedOver = std::move(handedOver);
    // The monitor's handler keeps the shared state alive for as long as the
    // monitor's thread may run.
    monitor_ = std::make_unique<serial::TRegMonitorThread>(
        [shared = shared_] { Shared::handOver(shared); }, std::move(folders));
}

PortMonitor::~PortMonitor() {
    stop();
}

void PortMonitor::start() {
    monitor_->Start();
}

void PortMonitor::stop() {
    {
        std::lock_guard lock(shared_->mutex);
        shared_->stopping = true;
        shared_->handled.notify_all();
    }
    monitor_->Stop();
}

}  // namespace quillet::app
