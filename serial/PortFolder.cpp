/*
 * Keeps a folder of published ports. A publisher places a symbolic link under the port's name and
 * holds an exclusive lock on a hidden lock file beside it for as long as it lives. Readers list
 * only the links whose lock is still held. checkFolder vets the folder and every folder above it,
 * both as written and after resolving links, before anything in it is used. PublishedPort takes
 * the lock and then makes the link with an atomic rename; its destructor removes both.
 * livePortLink uses a brief shared lock to tell live publishers from dead ones, and it clears what
 * dead ones left.
 */
#include "serial/PortFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <thread>

namespace quillet::serial {
namespace {

// How long a publisher waits for a lock that a checker holds for a moment.
constexpr auto kLockWait = std::chrono::milliseconds(500);
// A lock file changed under a checker: how often it looks again.
constexpr int kCheckAttempts = 3;

std::string userText(uid_t uid) {
    passwd pw{};
    passwd* found = nullptr;
    char buf[1024];
    // Falls back to the bare number when the user is unknown or the lookup fails, for example when
    // the entry does not fit the buffer.
    if (::getpwuid_r(uid, &pw, buf, sizeof buf, &found) == 0 && found)
        return std::string("user ") + found->pw_name + " (" + std::to_string(uid) + ")";
    return "user " + std::to_string(uid);
}

std::string modeText(mode_t mode) {
    char text[8];
    // Keeps the permission bits plus setuid, setgid and sticky: mode 041777 prints as "1777".
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

bool ownedByUsOrRoot(const struct stat& st) {
    // Root is accepted as owner for links and for folders above the port folder; the port folder
    // itself must be this user's.
    return st.st_uid == thisUser() || st.st_uid == 0;
}

// The folder itself and every folder on its path, from the top down.
std::vector<std::string> pathSteps(std::string folder) {
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    std::vector<std::string> steps;
    // Each slash after the first character ends a prefix, and so does the end of the path: "/a/b"
    // gives "/a" and "/a/b", and the root is then put in front.
    for (size_t at = 1; at <= folder.size(); ++at) {
        if (at == folder.size() || folder[at] == '/') steps.push_back(folder.substr(0, at));
    }
    if (!folder.empty() && folder.front() == '/') steps.insert(steps.begin(), "/");
    return steps;
}

// Checks one step; `last` for the port folder itself. An empty result is a
// pass; `missing` tells that the step does not exist.
std::string checkStep(const std::string& path, bool last, bool& missing) {
    struct stat st {};
    // A missing step is not an error but stops the walk; other failures are reported with the
    // system's reason.
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) {
            missing = true;
            return {};
        }
        return path + " cannot be checked: " + std::strerror(errno);
    }
    const std::string what = last ? "it" : path + " on its path";
    // A link passes only if this user or root owns it; it is then followed so that the checks
    // below apply to the folder it leads to.
    if (S_ISLNK(st.st_mode)) {
        if (!ownedByUsOrRoot(st)) return what + " is a link of " + userText(st.st_uid);
        if (::stat(path.c_str(), &st) != 0) {
            if (errno == ENOENT) {
                missing = true;
                return {};
            }
            return path + " cannot be checked: " + std::strerror(errno);
        }
    }
    if (!S_ISDIR(st.st_mode)) return what + " is not a folder";
    if (last) {
        if (st.st_uid != thisUser())
            return "it belongs to " + userText(st.st_uid) + ", not to you";
        if (st.st_mode & (S_IWGRP | S_IWOTH))
            return "others can write to it (mode " + modeText(st.st_mode) + ")";
        return {};
    }
    if (!ownedByUsOrRoot(st)) return what + " belongs to " + userText(st.st_uid);
    // A folder above that group or others can write is accepted only with the sticky bit, which
    // stops others from removing or renaming entries they do not own.
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) && !(st.st_mode & S_ISVTX))
        return "others can write to " + path + " on its path (mode " + modeText(st.st_mode) + ")";
    return {};
}

FolderCheck checkFolder(const std::string& folder, bool make) {
    FolderCheck check;
    if (folder.empty()) {
        check.missing = true;
        return check;
    }
    const std::vector<std::string> steps = pathSteps(folder);
    for (size_t i = 0; i < steps.size(); ++i) {
        // With make, each missing step is created with mode 0700 before it is checked; an existing
        // step keeps its own mode.
        if (make && ::mkdir(steps[i].c_str(), 0700) != 0 && errno != EEXIST) {
            check.problem =
                "Port folder " + folder + " cannot be made: " + std::strerror(errno) + ".";
            return check;
        }
        bool missing = false;
        const std::string problem = checkStep(steps[i], i + 1 == steps.size(), missing);
        if (!problem.empty()) {
            check.problem = "Port folder " + folder + " is not used: " + problem + ".";
            return check;
        }
        // Missing ends the check with usable false and no problem text.
        if (missing) {
            check.missing = true;
            return check;
        }
    }
    // Every folder on the way the links above lead to passes the same
    // checks: a folder of another user there could swap what follows it.
    if (char* real = ::realpath(folder.c_str(), nullptr)) {
        const std::vector<std::string> resolved = pathSteps(real);
        std::free(real);
        for (size_t i = 0; i < resolved.size(); ++i) {
            bool missing = false;
            const std::string problem =
                checkStep(resolved[i], i + 1 == resolved.size(), missing);
            // Here a missing step is a problem, because realpath has just resolved it.
            if (!problem.empty() || missing) {
                check.problem = "Port folder " + folder + " is not used: " +
                                (problem.empty() ? resolved[i] + " went away" : problem) + ".";
                return check;
            }
        }
    }
    // If realpath fails, the check of the written path alone decides.
    check.usable = true;
    return check;
}

bool plainName(const std::string& name) {
    // Refuses names that are empty, hidden (which keeps the .lock and .link bookkeeping files out
    // of listings) or that contain a slash.
    return !name.empty() && name.front() != '.' && name.find('/') == std::string::npos;
}

std::string linkTarget(const std::string& path) {
    std::string buf(4096, '\0');
    const ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size());
    // Empty stands both for failure and for a target that fills the whole buffer and may be cut
    // off.
    if (n <= 0 || static_cast<size_t>(n) >= buf.size()) return {};
    buf.resize(static_cast<size_t>(n));
    return buf;
}

// "/dev/pts/<number>", a character device of the pseudo-terminal slaves.
bool isPtySlave(const std::string& path) {
    constexpr std::string_view prefix = "/dev/pts/";
    // At least one character must follow the prefix, and all of them must be digits.
    if (path.size() <= prefix.size() || path.compare(0, prefix.size(), prefix) != 0) return false;
    if (!std::all_of(path.begin() + prefix.size(), path.end(),
                     [](unsigned char c) { return std::isdigit(c) != 0; }))
        return false;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) return false;
#ifdef __linux__
    // UNIX98 pseudo-terminal slaves: majors 136 to 143.
    if (::major(st.st_rdev) < 136 || ::major(st.st_rdev) > 143) return false;
#endif
    return true;
}

bool sameFile(int fd, const std::string& path) {
    struct stat a {
    }, b{};
    // The descriptor stays open, so its inode cannot be reused; a mismatch means the name was
    // removed or replaced after the open.
    return ::fstat(fd, &a) == 0 && ::lstat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
}

}  // namespace

uid_t thisUser() {
    // Read once; later changes to the effective uid are not seen.
    static const uid_t user = ::geteuid();
    return user;
}

FolderCheck checkPortFolder(const std::string& folder) {
    return checkFolder(folder, false);
}

FolderCheck preparePortFolder(const std::string& folder) {
    return checkFolder(folder, true);
}

std::string portLockPath(const std::string& folder, const std::string& name) {
    // Name "ttyX" in "/f" gives "/f/.ttyX.lock", hidden from plainName listings.
    return folder + "/." + name + ".lock";
}

std::string livePortLink(const std::string& folder, const std::string& name) {
    if (!plainName(name)) return {};
    const std::string link = folder + "/" + name;
    const std::string lock = portLockPath(folder, name);
    for (int attempt = 0; attempt < kCheckAttempts; ++attempt) {
        struct stat st {};
        // Only a symbolic link counts as published; anything else at the name is left alone.
        if (::lstat(link.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return {};
        // Made if missing, so that a publisher arriving now waits for this
        // check instead of linking while it removes the old link. Opened
        // read-only: closing it is no sign of a publisher going away.
        const int fd = ::open(lock.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) return {};
        // A shared lock cannot be had while a publisher holds its exclusive one, so getting it
        // means no publisher holds this file.
        if (::flock(fd, LOCK_SH | LOCK_NB) != 0) {
            const int err = errno;
            ::close(fd);
            if (err != EWOULDBLOCK) return {};
            // The publisher is alive; its link is followed only to a pseudo-terminal.
            return isPtySlave(linkTarget(link)) ? link : std::string();
        }
        // The file may have been unlinked between open and flock; a lock on an orphaned file says
        // nothing about the current one.
        if (!sameFile(fd, lock)) {  // replaced meanwhile: look again
            ::close(fd);
            continue;
        }
        // Nobody holds the lock: the publisher is gone. While this check holds
        // it, no new publisher can link the name.
        ::unlink(link.c_str());
        ::unlink(lock.c_str());
        ::close(fd);
        return {};
    }
    // After three replaced lock files in a row, the link is reported as not live.
    return {};
}

std::vector<std::string> livePorts(const std::string& folder) {
    std::vector<std::string> names;
    // Nothing is read from, or removed in, a folder that fails the checks.
    if (!checkPortFolder(folder).usable) return names;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return names;
    // Names are collected first, because livePortLink may remove entries during the scan.
    std::vector<std::string> entries;
    while (const dirent* e = ::readdir(dir)) {
        if (plainName(e->d_name)) entries.emplace_back(e->d_name);
    }
    ::closedir(dir);
    for (std::string& name : entries) {
        if (!livePortLink(folder, name).empty()) names.push_back(std::move(name));
    }
    return names;
}

PublishedPort::PublishedPort(const std::string& folder, const std::string& name,
                             const std::string& target) {
    if (!plainName(name))
        throw std::runtime_error("Port name " + name + " cannot be published: use a plain name.");
    // The folder is created if needed and must pass the same checks that readers apply.
    const FolderCheck check = preparePortFolder(folder);
    if (!check.usable)
        throw std::runtime_error(check.problem.empty() ? "Port folder " + folder + " is missing."
                                                       : check.problem);
    lock_ = portLockPath(folder, name);
    // Retries every 10 ms for up to kLockWait, so a checker's brief shared lock can pass.
    const auto giveUp = std::chrono::steady_clock::now() + kLockWait;
    for (;;) {
        lockFd_ = ::open(lock_.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (lockFd_ < 0)
            throw std::system_error(errno, std::generic_category(), "lock file " + lock_);
        if (::flock(lockFd_, LOCK_EX | LOCK_NB) == 0) {
            // The lock counts only if the locked file is still the one at lock_; otherwise the
            // loop closes it and tries again.
            if (sameFile(lockFd_, lock_)) break;
        } else if (errno != EWOULDBLOCK) {
            const int err = errno;
            ::close(lockFd_);
            throw std::system_error(err, std::generic_category(), "lock file " + lock_);
        } else if (std::chrono::steady_clock::now() >= giveUp) {
            ::close(lockFd_);
            lockFd_ = -1;
            throw std::runtime_error("Port " + name + " is already published in " + folder +
                                     " by a running program.");
        }
        ::close(lockFd_);
        lockFd_ = -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The link appears at once and whole: made under a bookkeeping name, then renamed.
    const std::string link = folder + "/" + name;
    const std::string temp = folder + "/." + name + ".link";
    ::unlink(temp.c_str());
    // rename replaces any link already at the name in one step, including one a dead publisher
    // left.
    if (::symlink(target.c_str(), temp.c_str()) != 0 || ::rename(temp.c_str(), link.c_str()) != 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        ::unlink(lock_.c_str());
        ::close(lockFd_);
        lockFd_ = -1;
        throw std::system_error(err, std::generic_category(), "link " + link);
    }
    // Set only on success, so the destructor removes only a link that this object made.
    link_ = link;
}

PublishedPort::~PublishedPort() {
    // The link goes first; the lock file is unlinked while still held, and only then closed.
    if (!link_.empty()) ::unlink(link_.c_str());
    if (lockFd_ >= 0) {
        ::unlink(lock_.c_str());
        ::close(lockFd_);
    }
}

}  // namespace quillet::serial
