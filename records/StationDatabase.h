// Opening the database a station's records go to: its own SQLite file (the
// one named, or the default one of this user) and, for a fleet, a server.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "records/MaskedUrl.h"
#include "records/RecordStore.h"
#include "records/SqliteStore.h"

namespace quillet::records {

// True for a postgresql:// (or postgres://) URI: a fleet's server.
bool isServerUrl(const std::string& url);

// Why the server's URI cannot be used (a bad % escape, a parameter the client
// does not know, a port that is no port); "" when it can. Never shows a password.
std::string serverUrlProblem(const std::string& url);

// The station's SQLite file: the one named, or the default one (its folder
// made when missing). Nothing, with `error` set, when it cannot be opened.
std::unique_ptr<SqliteStore> openStationFile(const std::string& named, std::string& error);

// The server of a postgresql:// URI (connected on first use), each call
// given up after `limit`. Nothing, with `error` set, when the URI is
// malformed or this build has no client for it.
std::unique_ptr<RecordStore> openServer(const std::string& url, std::string& error,
                                        std::chrono::milliseconds limit = std::chrono::seconds(10));

}  // namespace quillet::records
