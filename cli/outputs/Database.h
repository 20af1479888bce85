// The station's records in quillet-cli: the options that choose the database,
// the commit of each board's record, and the --history and --sync commands.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/Types.h"

namespace quillet::cli {


class Database {
  public:
    // Opens the store the options name (the station's SQLite file, made with
    // its folder when it is the default; for a server also the station's file
    // as its outbox). Nothing, with `error` set, when it cannot be used.
    static std::unique_ptr<Database> open(const DatabaseOptions& options, std::string& error);
    ~Database();

    // Where messages go (stderr through the console); from any thread.
    void setMessages(std::function<void(const std::string&)> message);
    // Commits one board's record, the object of its --report line, before
    // the board's outcome is shown. Safe from every port's thread; a record
    // that cannot be committed is said, makes failed() true and gives false.
    bool commit(const std::string& reportLine);
    bool failed() const;
    // With --once: true when the board of this serial number already has a
    // finished record for this image (on the server when there is one and it
    // answers, else at the station). From any port's thread.
    bool alreadyDone(uint32_t serial, const std::string& imageSha256);
    // The end of a run: the last try to send (a few seconds at most; at once
    // given up when `stopAsked` says so), and how many records still wait.
    void finish(const std::function<bool()>& stopAsked = {});

    struct Impl;

  private:
    explicit Database(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// --history or --sync, on stdout and stderr; returns the exit status.
int runRecordsCommand(const DatabaseOptions& options);

}  // namespace quillet::cli
