// The port change monitor on Windows: a registry change notification on
// HKLM\HARDWARE\DEVICEMAP\SERIALCOMM (subtree, filter 15) signalling the named
// event "RegMonitorChange"; a private stop event lets Stop() wake the thread.
//
// Two things would otherwise lose a change:
//   - SERIALCOMM is made by the system only when the first serial port comes
//     up, so it may be missing at start. The thread then watches its parent
//     key until SERIALCOMM appears, reports that as a change and watches it.
//   - Every running copy of the program signals and resets the same named
//     event, so one copy may reset it before another has seen it: that copy's
//     notification is then spent without a wake-up. The thread therefore also
//     wakes once a second and compares the key's last write time and value
//     count with those it last saw; a difference counts as a change.
#include <windows.h>

#include <atomic>
#include <thread>

#include "serial/RegMonitorThread.h"

namespace quillet::serial {

namespace {

constexpr const char* kParentKey = "HARDWARE\\DEVICEMAP";
constexpr const char* kSerialKey = "HARDWARE\\DEVICEMAP\\SERIALCOMM";
constexpr const char* kEventName = "RegMonitorChange";
// Subkeys added or removed, attributes, values, security.
constexpr DWORD kFilter = REG_NOTIFY_CHANGE_NAME | REG_NOTIFY_CHANGE_ATTRIBUTES |
                          REG_NOTIFY_CHANGE_LAST_SET | REG_NOTIFY_CHANGE_SECURITY;
static_assert(kFilter == 15);
// How often a missed signal is looked for.
constexpr DWORD kCheckMs = 1000;
// How long Start() waits for the first watch to be armed.
constexpr DWORD kArmLimitMs = 5000;

bool arm(HKEY key, HANDLE event) {
    return RegNotifyChangeKeyValue(key, TRUE, kFilter, event, TRUE) == ERROR_SUCCESS;
}

// What shows that a key has changed: its last write time and value count.
struct KeyStamp {
    FILETIME written{};
    DWORD values = 0;
    bool ok = false;

    static KeyStamp of(HKEY key) {
        KeyStamp s;
        s.ok = RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                &s.values, nullptr, nullptr, nullptr, &s.written) == ERROR_SUCCESS;
        return s;
    }
    bool operator==(const KeyStamp& o) const {
        return ok == o.ok && values == o.values &&
               written.dwLowDateTime == o.written.dwLowDateTime &&
               written.dwHighDateTime == o.written.dwHighDateTime;
    }
};

HKEY openKey(const char* path) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_NOTIFY | KEY_READ, &key) != ERROR_SUCCESS)
        return nullptr;
    return key;
}

}  // namespace

struct TRegMonitorThread::Impl {
    Handler onChange;
    HANDLE stopEvent = nullptr;
    HANDLE armedEvent = nullptr;  // set once the first watch is armed (or never will be)
    std::atomic<bool> stopping{false};
    std::thread thread;

    // Waits for the change event, the stop event or the check interval.
    enum class Wake { Stop, Signal, Check };
    Wake wait(HANDLE change) const {
        // The stop event comes first: when both are signalled, stopping wins.
        const HANDLE waits[2] = {stopEvent, change};
        const DWORD r = WaitForMultipleObjects(2, waits, FALSE, kCheckMs);
        if (r == WAIT_OBJECT_0 + 1 && !stopping) return Wake::Signal;
        if (r == WAIT_TIMEOUT && !stopping) return Wake::Check;
        return Wake::Stop;
    }

    // Watches HARDWARE\DEVICEMAP until SERIALCOMM can be opened; returns it,
    // or nullptr when stopping or on failure.
    HKEY waitForSerialKey(HANDLE change) {
        HKEY parent = openKey(kParentKey);
        if (!parent) return nullptr;
        HKEY key = nullptr;
        while (!stopping) {
            // Armed before looking, so that a key made in between still wakes us.
            ResetEvent(change);
            if (RegNotifyChangeKeyValue(parent, FALSE, REG_NOTIFY_CHANGE_NAME, change, TRUE) !=
                ERROR_SUCCESS)
                break;
            SetEvent(armedEvent);
            if ((key = openKey(kSerialKey))) break;
            if (wait(change) == Wake::Stop) break;
        }
        RegCloseKey(parent);
        return key;
    }

    // Watches an open SERIALCOMM until stopping (false) or until the key is
    // gone (true: start over from its parent). With `changed`, the set of
    // ports has changed before the watch began (the key has just appeared).
    bool watch(HKEY key, HANDLE change, bool changed) {
        ResetEvent(change);
        KeyStamp seen = KeyStamp::of(key);
        if (!arm(key, change)) return false;
        SetEvent(armedEvent);
        if (changed) onChange();
        for (;;) {
            const Wake wake = wait(change);
            if (wake == Wake::Stop) return false;
            const KeyStamp now = KeyStamp::of(key);
            if (!now.ok) {  // deleted: no ports now; wait for the key to come back
                onChange();
                return true;
            }
            if (wake == Wake::Check && now == seen) continue;
            // Re-armed before the handler runs, so that a change made while
            // the list is being rebuilt is not lost.
            ResetEvent(change);
            seen = now;
            if (!arm(key, change)) return false;
            onChange();
        }
    }

    // Any failure ends the thread silently: the list is then not refreshed by itself.
    void run() {
        struct Armed {  // or never will be: Start() waits no longer
            HANDLE event;
            ~Armed() { SetEvent(event); }
        } sayArmed{armedEvent};
        HANDLE change = CreateEventA(nullptr, TRUE, FALSE, kEventName);
        if (!change) return;
        bool appeared = false;  // SERIALCOMM had to be waited for
        while (!stopping) {
            HKEY key = openKey(kSerialKey);
            if (!key) {
                key = waitForSerialKey(change);
                if (!key) break;
                appeared = true;
            }
            const bool again = watch(key, change, appeared);
            RegCloseKey(key);
            if (!again) break;
            appeared = true;
        }
        CloseHandle(change);
    }
};

TRegMonitorThread::TRegMonitorThread(Handler onChange, std::vector<std::string> /*folders*/)
    : impl_(std::make_unique<Impl>()) {
    impl_->onChange = std::move(onChange);
}

TRegMonitorThread::~TRegMonitorThread() {
    Stop();
    if (impl_->stopEvent) CloseHandle(impl_->stopEvent);
    if (impl_->armedEvent) CloseHandle(impl_->armedEvent);
}

void TRegMonitorThread::Start() {
    if (impl_->thread.joinable() || impl_->stopping) return;
    impl_->stopEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    impl_->armedEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (!impl_->stopEvent || !impl_->armedEvent) return;
    impl_->thread = std::thread([impl = impl_.get()] { impl->run(); });
    // Every change made after Start() returns is seen; a registry that keeps
    // the thread from arming is not waited for long.
    WaitForSingleObject(impl_->armedEvent, kArmLimitMs);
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
