// The per-user port folder (POSIX): where the device simulator publishes its
// ports as links to its pseudo-terminals. Nothing in it is trusted unless the
// folder is the user's own and nobody else can write to it; only links to
// pseudo-terminals are followed, and only while the program that published
// them is alive, which it proves by holding a lock on a file beside the link.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace quillet::serial {

// This program's effective user, asked once: it does not change while the
// program runs, and every board's checks ask.
uid_t thisUser();

// Whether a folder can be trusted; `problem` says why not, in a sentence.
struct FolderCheck {
    bool usable = false;
    bool missing = false;  // the folder does not exist (no problem in itself)
    std::string problem;
};

// The folder must be a folder owned by this user and writable by nobody else;
// each folder on its path must belong to this user or to root and, when
// others may write to it, be sticky (as /tmp is).
FolderCheck checkPortFolder(const std::string& folder);

// Makes the folder and its missing parents (each 0700), then checks it.
FolderCheck preparePortFolder(const std::string& folder);

// The link `name` in `folder` when it leads to a live published
// pseudo-terminal; "" otherwise. A link whose publisher is gone is removed.
// The folder is assumed checked.
std::string livePortLink(const std::string& folder, const std::string& name);

// The names of the live published ports in `folder`, in the folder's order;
// links whose publisher is gone are removed. Nothing when the folder fails
// checkPortFolder().
std::vector<std::string> livePorts(const std::string& folder);

// The file beside the link that its publisher keeps locked.
std::string portLockPath(const std::string& folder, const std::string& name);

// A port published in the folder for as long as this object lives: holds the
// lock, then links `name` to `target`. Throws std::runtime_error, with a
// message for the user, when the folder cannot be trusted or another live
// publisher holds the name.
class PublishedPort {
  public:
    PublishedPort(const std::string& folder, const std::string& name, const std::string& target);
    ~PublishedPort();  // removes the link and the lock file, then drops the lock
    PublishedPort(const PublishedPort&) = delete;
    PublishedPort& operator=(const PublishedPort&) = delete;

    const std::string& linkPath() const { return link_; }

  private:
    std::string link_;
    std::string lock_;
    int lockFd_ = -1;
};

}  // namespace quillet::serial
