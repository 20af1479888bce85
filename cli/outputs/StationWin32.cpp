/*
 * Gives the Windows computer name and the default database path under the local application data
 * folder.
 */
#include <windows.h>

#include <cstdlib>

#include "cli/outputs/Station.h"

namespace quillet::cli {

std::string hostName() {
    char name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    // The size goes in as the buffer's length and comes back as the name's length without the
    // terminating zero.
    DWORD size = sizeof name;
    if (!GetComputerNameA(name, &size)) return "";
    return std::string(name, size);
}

std::string defaultDatabasePath(std::string& error) {
    std::string base;
    if (const char* local = std::getenv("LOCALAPPDATA"); local && local[0]) {
        base = local;
    } else if (const char* profile = std::getenv("USERPROFILE"); profile && profile[0]) {
        base = std::string(profile) + "\\AppData\\Local";
    } else {
        error = "no LOCALAPPDATA folder for the station database (give --db)";
        return "";
    }
    return base + "\\Quillet\\records.sqlite";
}

}  // namespace quillet::cli
