// Opening the database a station's records go to: its own SQLite file (the
// one named, or the default one of this user) and, for a fleet, a server.
#pragma once

#include <memory>
#include <string>

#include "records/RecordStore.h"
#include "records/SqliteStore.h"

namespace quillet::records {

// True for a postgresql:// (or postgres://) URI: a fleet's server.
bool isServerUrl(const std::string& url);

// The station's SQLite file: the one named, or the default one (its folder
// made when missing). Nothing, with `error` set, when it cannot be opened.
std::unique_ptr<SqliteStore> openStationFile(const std::string& named, std::string& error);

// The server of a postgresql:// URI (connected on first use). Nothing, with
// `error` set, when this build has no client for it.
std::unique_ptr<RecordStore> openServer(const std::string& url, std::string& error);

}  // namespace quillet::records
