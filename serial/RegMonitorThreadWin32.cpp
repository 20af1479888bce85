// The port change monitor on Windows: a registry change notification on
// HKLM\HARDWARE\DEVICEMAP\SERIALCOMM (subtree, filter 15) signalling the named
// event "RegMonitorChange"; a private stop event lets Stop() wake the thread.
#include <windows.h>

#include <atomic>
#include <thread>

#include "serial/RegMonitorThread.h"

namespace quillet::serial {

namespace {

constexpr const char* kSerialKey = "HARDWARE\\DEVICEMAP\\SERIALCOMM";
constexpr const char* kEventName = "RegMonitorChange";
// Subkeys added or removed, attributes, values, security.
constexpr DWORD kFilter = REG_NOTIFY_CHANGE_NAME | REG_NOTIFY_CHANGE_ATTRIBUTES |
                          REG_NOTIFY_CHANGE_LAST_SET | REG_NOTIFY_CHANGE_SECURITY;
static_assert(kFilter == 15);

bool arm(HKEY key, HANDLE event) {
    return RegNotifyChangeKeyValue(key, TRUE, kFilter, event, TRUE) == ERROR_SUCCESS;
}

}  // namespace

struct TRegMonitorThread::Impl {
    Handler onChange;
    HANDLE stopEvent = nullptr;
    std::atomic<bool> stopping{false};
    std::thread thread;

    // Any failure ends the thread silently: the list is then not refreshed by itself.
    void run() {
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSerialKey, 0, KEY_NOTIFY | KEY_READ, &key) !=
            ERROR_SUCCESS)
            return;
        HANDLE change = CreateEventA(nullptr, TRUE, FALSE, kEventName);
        if (change && arm(key, change)) {
            // The stop event comes first: when both are signalled, stopping wins.
            const HANDLE waits[2] = {stopEvent, change};
            while (WaitForMultipleObjects(2, waits, FALSE, INFINITE) == WAIT_OBJECT_0 + 1) {
                if (stopping) break;
                // Re-armed before the handler runs, so that a change made while
                // the list is being rebuilt is not lost.
                ResetEvent(change);
                if (!arm(key, change)) break;
                onChange();
            }
        }
        if (change) CloseHandle(change);
        RegCloseKey(key);
    }
};

TRegMonitorThread::TRegMonitorThread(Handler onChange, std::vector<std::string> /*folders*/)
    : impl_(std::make_unique<Impl>()) {
    impl_->onChange = std::move(onChange);
}

TRegMonitorThread::~TRegMonitorThread() {
    Stop();
    if (impl_->stopEvent) CloseHandle(impl_->stopEvent);
}

void TRegMonitorThread::Start() {
    if (impl_->thread.joinable() || impl_->stopping) return;
    impl_->stopEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (!impl_->stopEvent) return;
    impl_->thread = std::thread([impl = impl_.get()] { impl->run(); });
}

void TRegMonitorThread::Stop() {
    impl_->stopping = true;
    if (impl_->stopEvent) SetEvent(impl_->stopEvent);
    if (!impl_->thread.joinable()) return;
    if (impl_->thread.get_id() == std::this_thread::get_id())
        impl_->thread.detach();  // Stop() from inside the handler: the loop ends after it
    else
        impl_->thread.join();
}

}  // namespace quillet::serial
