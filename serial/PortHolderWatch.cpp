// otherHolderOfOpen(): a search of /proc only when the device may have
// another holder, and one search for all the ports that ask at once.
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <exception>
#include <mutex>
#include <vector>

#include "serial/PortHolder.h"

#ifdef __linux__
#include <sys/inotify.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#endif

namespace quillet::serial {
namespace {

// Searches asked for by several ports at the same time (a station starting
// all its ports) are made as one: each search answers every device asked
// for before it began.
class SharedSearch {
  public:
    std::optional<PortHolder> holderOf(dev_t device) {
        Ask ask{device, std::nullopt, false};
        std::unique_lock lock(mutex_);
        waiting_.push_back(&ask);
        while (!ask.done) {
            if (searching_) {
                changed_.wait(lock);
                continue;
            }
            searching_ = true;
            std::vector<Ask*> batch;
            batch.swap(waiting_);
            lock.unlock();
            std::vector<dev_t> devices;
            for (const Ask* a : batch) devices.push_back(a->device);
            std::vector<std::optional<PortHolder>> found(batch.size());
            try {
                found = otherHolders(devices);
            } catch (const std::exception&) {
                // Out of memory: nobody is named; the lock and exclusive mode still hold.
            }
            lock.lock();
            for (size_t i = 0; i < batch.size(); ++i) {
                batch[i]->holder = std::move(found[i]);
                batch[i]->done = true;
            }
            searching_ = false;
            changed_.notify_all();
        }
        return ask.holder;
    }

  private:
    struct Ask {
        dev_t device;
        std::optional<PortHolder> holder;
        bool done;
    };
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Ask*> waiting_;
    bool searching_ = false;
};

SharedSearch& sharedSearch() {
    static SharedSearch search;
    return search;
}

}  // namespace

#ifdef __linux__
namespace {

// One inotify instance for the whole process (a user has few of them),
// watching each device node searched so far and the folder it is in. An open
// of the node is then two events, the folder's (with the node's name) and the
// node's own: inotify folds an event into the one before it when both are
// the same, so with one watch another program's open just before this
// process's own would count as one; the two kinds alternate and never fold.
class OpenWatch {
  public:
    ~OpenWatch() {
        if (fd_ >= 0) ::close(fd_);
    }

    // Whether the search for `fd` (opened just now) may be skipped; `wd`
    // names the node for searched().
    bool clean(int fd, const struct stat& st, int& wd) {
        std::lock_guard lock(mutex_);
        if (fd_ < 0) fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd_ < 0) return false;
        drain();
        const Key key{st.st_dev, st.st_ino};
        if (const auto it = byNode_.find(key); it != byNode_.end()) {
            Node& node = nodes_[it->second];
            wd = it->second;
            // Exactly one open since the last search, seen both ways: this one.
            const bool skip = node.clean && node.opens == 1 && node.folderOpens == 1;
            node.opens = node.folderOpens = 0;
            return skip;
        }
        return watch(fd, key, wd);
    }

    // The search for the node watched as `wd` found a holder or not.
    void searched(int wd, bool holderFound) {
        std::lock_guard lock(mutex_);
        if (const auto it = nodes_.find(wd); it != nodes_.end()) it->second.clean = !holderFound;
    }

  private:
    using Key = std::pair<dev_t, ino_t>;
    struct Node {
        Key key;
        int folder = -1;           // the folder's watch
        std::string name;          // in that folder
        uint32_t opens = 0;        // opens since the last search: the node's events
        uint32_t folderOpens = 0;  // the same, the folder's events
        bool clean = false;        // the last search found no holder
    };

    // Starts watching the node open as `fd`, by the path it was opened
    // through; only if that path still leads to the very node.
    bool watch(int fd, const Key& key, int& wd) {
        char self[64];
        char target[4096];
        std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
        const ssize_t n = ::readlink(self, target, sizeof target - 1);
        if (n <= 0) return false;
        const std::string path(target, static_cast<size_t>(n));
        const auto slash = path.rfind('/');
        if (path[0] != '/' || slash == std::string::npos || slash + 1 == path.size()) return false;
        const std::string folder = slash == 0 ? "/" : path.substr(0, slash);
        const int nodeWd = ::inotify_add_watch(fd_, path.c_str(), IN_OPEN);
        const int folderWd = ::inotify_add_watch(fd_, folder.c_str(), IN_OPEN | IN_ONLYDIR);
        struct stat now {};
        if (nodeWd < 0 || folderWd < 0 || nodes_.count(nodeWd) || ::stat(path.c_str(), &now) != 0 ||
            Key{now.st_dev, now.st_ino} != key)
            return false;  // searched every time (a watch left unused costs nothing)
        wd = nodeWd;
        Node& node = nodes_[nodeWd];
        node.key = key;
        node.folder = folderWd;
        node.name = path.substr(slash + 1);
        byNode_[key] = nodeWd;
        byName_[{folderWd, node.name}] = nodeWd;
        return false;
    }

    void forget(std::map<int, Node>::iterator it) {
        byNode_.erase(it->second.key);
        byName_.erase({it->second.folder, it->second.name});
        nodes_.erase(it);
    }

    void drain() {
        alignas(inotify_event) char buf[8192];
        ssize_t n;
        while ((n = ::read(fd_, buf, sizeof buf)) > 0) {
            for (char* p = buf; p < buf + n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(p);
                p += sizeof(inotify_event) + e->len;
                if (e->mask & IN_Q_OVERFLOW) {
                    // Opens were lost: every node is searched again.
                    for (auto& [wd, node] : nodes_) node.clean = false;
                } else if (e->len > 0) {  // in a watched folder
                    const auto it = byName_.find({e->wd, std::string(e->name)});
                    if (it != byName_.end()) ++nodes_[it->second].folderOpens;
                } else if (const auto it = nodes_.find(e->wd); it != nodes_.end()) {
                    if (e->mask & IN_IGNORED)
                        forget(it);  // the node is gone
                    else if (e->mask & IN_OPEN)
                        ++it->second.opens;
                } else if (e->mask & IN_IGNORED) {  // a folder is gone
                    for (auto i = nodes_.begin(); i != nodes_.end();)
                        i->second.folder == e->wd ? forget(i++) : void(++i);
                }
            }
        }
    }

    std::mutex mutex_;
    int fd_ = -1;
    std::map<int, Node> nodes_;  // by the node's watch
    std::map<Key, int> byNode_;
    std::map<std::pair<int, std::string>, int> byName_;  // by folder watch and name
};

OpenWatch& openWatch() {
    static OpenWatch watch;
    return watch;
}

}  // namespace

std::optional<PortHolder> otherHolderOfOpen(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return std::nullopt;
    int wd = -1;
    if (openWatch().clean(fd, st, wd)) return std::nullopt;
    // Searched without holding the watch: other ports open meanwhile. An open
    // by another program during the search counts for the next time.
    auto holder = sharedSearch().holderOf(st.st_rdev);
    if (wd >= 0) openWatch().searched(wd, holder.has_value());
    return holder;
}

#else

std::optional<PortHolder> otherHolderOfOpen(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return std::nullopt;
    return sharedSearch().holderOf(st.st_rdev);
}

#endif

}  // namespace quillet::serial
