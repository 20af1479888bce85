#include <errno.h>
#include <fcntl.h>
#include <libudev.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>

#include "serial/PortFolder.h"
#include "serial/PortPath.h"
#include "serial/RegMonitorThread.h"

namespace quillet::serial {
namespace {

constexpr uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB;
// Outside /dev also the closing of a file written to: a simulator that ends,
// even killed, closes the lock file beside its link (PortFolder.h).
constexpr uint32_t kFolderMask = kWatchMask | IN_CLOSE_WRITE;

std::string withoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// In /dev only terminals and Bluetooth serial links matter; anywhere else
// (the port folder) every name does, and of its bookkeeping files (names
// beginning with a dot) only a lock file let go by its publisher.
bool couldBePort(bool inDev, const char* name, uint32_t mask) {
    const std::string_view n = name;
    if (!inDev) return n.starts_with('.') == ((mask & IN_CLOSE_WRITE) != 0);
    return n.starts_with("tty") || n.starts_with("rfcomm");
}

// Whether a udev daemon runs here, by its control socket.
bool udevRunning() {
    struct stat st {};
    return ::stat("/run/udev/control", &st) == 0;
}

// What the monitor thread uses; shared with it so that a thread left running
// by a Stop() from inside the handler never outlives it.
struct Watch {
    TRegMonitorThread::Handler onChange;
    int inotifyFd = -1;
    int wakeFd = -1;
    std::map<int, bool> watches;  // watch descriptor -> is /dev
    udev* udevContext = nullptr;
    udev_monitor* ttyMonitor = nullptr;  // the tty devices that come and go
    std::atomic<bool> stopping{false};

    ~Watch() {
        if (ttyMonitor) udev_monitor_unref(ttyMonitor);
        if (udevContext) udev_unref(udevContext);
        if (inotifyFd >= 0) ::close(inotifyFd);
        if (wakeFd >= 0) ::close(wakeFd);
    }

    // Follows the tty devices that udev has set up (their links and
    // properties made); false when udev cannot be listened to.
    bool watchTtyDevices() {
        udevContext = udev_new();
        if (udevContext) ttyMonitor = udev_monitor_new_from_netlink(udevContext, "udev");
        if (!ttyMonitor || udev_monitor_filter_add_match_subsystem_devtype(ttyMonitor, "tty", nullptr) < 0 ||
            udev_monitor_enable_receiving(ttyMonitor) < 0)
            return false;
        const int fd = udev_monitor_get_fd(ttyMonitor);
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        return true;
    }

    // Takes every queued device event; true when there was one.
    bool drainDevices() {
        bool any = false;
        while (udev_device* d = udev_monitor_receive_device(ttyMonitor)) {
            udev_device_unref(d);
            any = true;
        }
        return any;
    }

    bool watching() const { return !watches.empty() || ttyMonitor; }

    // Reads every queued event; true when one of them may change the set of ports.
    bool drain() {
        bool relevant = false;
        alignas(inotify_event) char buf[16 * 1024];
        for (;;) {
            const ssize_t n = ::read(inotifyFd, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return relevant;  // EAGAIN: nothing more right now
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
                at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
                if (e->mask & (IN_Q_OVERFLOW | IN_IGNORED)) {
                    relevant = true;  // events lost, or a watched folder went away
                    if (e->mask & IN_IGNORED) watches.erase(e->wd);
                    continue;
                }
                const auto w = watches.find(e->wd);
                if (w != watches.end() && e->len > 0 && couldBePort(w->second, e->name, e->mask))
                    relevant = true;
            }
        }
    }

    void run() {
        try {
            pollfd fds[3] = {{wakeFd, POLLIN, 0},
                             {inotifyFd, POLLIN, 0},
                             {ttyMonitor ? udev_monitor_get_fd(ttyMonitor) : -1, POLLIN, 0}};
            while (!stopping && watching()) {
                if (::poll(fds, 3, -1) < 0) {
                    if (errno == EINTR) continue;
                    return;
                }
                if (stopping || fds[0].revents) return;
                if ((fds[1].revents | fds[2].revents) & (POLLERR | POLLHUP | POLLNVAL)) return;
                bool changed = (fds[1].revents & POLLIN) && drain();
                if (fds[2].revents & POLLIN) changed = drainDevices() || changed;
                if (changed && !stopping) onChange();
            }
        } catch (...) {
            // A failing handler ends the monitor quietly; the list then stays as it is.
        }
    }
};

}  // namespace

struct TRegMonitorThread::Impl {
    Handler onChange;
    std::vector<std::string> folders;
    bool defaultFolders = false;
    std::mutex mutex;
    bool started = false;
    std::shared_ptr<Watch> watch;
    std::thread thread;
};

TRegMonitorThread::TRegMonitorThread(Handler onChange, std::vector<std::string> folders)
    : impl_(std::make_unique<Impl>()) {
    impl_->onChange = std::move(onChange);
    impl_->defaultFolders = folders.empty();
    impl_->folders = impl_->defaultFolders ? std::vector<std::string>{portFolder()} : std::move(folders);
}

TRegMonitorThread::~TRegMonitorThread() {
    Stop();
}

// The watches are set up here, on the caller's thread, so that every change
// made after Start() returns is seen.
void TRegMonitorThread::Start() {
    std::lock_guard lock(impl_->mutex);
    if (impl_->started) return;
    impl_->started = true;

    auto watch = std::make_shared<Watch>();
    watch->onChange = impl_->onChange;
    watch->inotifyFd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    watch->wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (watch->inotifyFd < 0 || watch->wakeFd < 0 || !watch->onChange) return;

    if (impl_->defaultFolders) {
        // The port folder is made if missing, and watched only when it can be trusted.
        if (!preparePortFolder(impl_->folders.back()).usable) impl_->folders.pop_back();
        // Without a udev daemon (a container, a minimal system) nobody
        // announces devices: their nodes in /dev are what shows them.
        if (!watch->watchTtyDevices() || !udevRunning()) impl_->folders.push_back("/dev");
    }
    for (const std::string& folder : impl_->folders) {
        const std::string path = withoutTrailingSlashes(folder);
        const uint32_t mask = path == "/dev" ? kWatchMask : kFolderMask;
        const int wd = ::inotify_add_watch(watch->inotifyFd, path.c_str(), mask | IN_ONLYDIR);
        if (wd < 0) continue;  // a folder that cannot be watched is skipped
        // Two names for one folder: the looser filter wins.
        const auto [it, added] = watch->watches.emplace(wd, path == "/dev");
        if (!added) it->second = it->second && path == "/dev";
    }
    if (!watch->watching()) return;  // nothing to watch: the monitor ends quietly

    try {
        impl_->thread = std::thread([watch] { watch->run(); });
        impl_->watch = watch;
    } catch (const std::system_error&) {
        // No thread to be had: the list is then not refreshed by itself.
    }
}

void TRegMonitorThread::Stop() {
    std::thread thread;
    {
        std::lock_guard lock(impl_->mutex);
        if (!impl_->watch) return;
        impl_->watch->stopping = true;
        const uint64_t one = 1;
        (void)!::write(impl_->watch->wakeFd, &one, sizeof one);
        thread = std::move(impl_->thread);
        impl_->watch.reset();
    }
    if (!thread.joinable()) return;
    if (thread.get_id() == std::this_thread::get_id())
        thread.detach();  // called from the handler: the thread ends when it returns
    else
        thread.join();
}

}  // namespace quillet::serial
