// The station's name and the default place of its database, per platform.
#pragma once

#include <string>

namespace quillet::cli {

// The computer's name, or "" when the system does not tell it.
std::string hostName();

// Linux: $XDG_DATA_HOME/quillet/records.sqlite (default ~/.local/share/...);
// Windows: %LOCALAPPDATA%\Quillet\records.sqlite. "" with `error` set when
// there is no such folder to start from.
std::string defaultDatabasePath(std::string& error);

}  // namespace quillet::cli
