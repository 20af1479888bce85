// The station's name and the default place of its database, per platform.
#pragma once

#include <string>

namespace quillet::records {

// The computer's name, or "" when the system does not tell it.
std::string hostName();

// This program's process id, and whether a process of that id runs on this
// computer now.
long long processId();
bool processRuns(long long pid);

// Linux: $XDG_DATA_HOME/quillet/records.sqlite (default ~/.local/share/...);
// Windows: %LOCALAPPDATA%\Quillet\records.sqlite. "" with `error` set when
// there is no such folder to start from.
std::string defaultDatabasePath(std::string& error);

}  // namespace quillet::records
