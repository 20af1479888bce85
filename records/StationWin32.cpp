/*
 * Windows versions of the station helpers: computer name, process id and liveness, and the default
 * database path under the local application data folder.
 */
#include <windows.h>

#include <cstdlib>

#include "records/Station.h"

namespace quillet::records {

std::string hostName() {
    char name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD size = sizeof name;
    if (!GetComputerNameA(name, &size)) return "";
    // On success, size holds the name's length without its terminating zero.
    return std::string(name, size);
}

long long processId() {
    return static_cast<long long>(GetCurrentProcessId());
}

bool processRuns(long long pid) {
    // Windows process ids are 32-bit DWORDs, so a larger value names no process.
    if (pid <= 0 || pid > 0xFFFFFFFFLL) return false;
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
    // Access denied means the process exists but this user may not open it.
    if (!process) return GetLastError() == ERROR_ACCESS_DENIED;
    // A zero wait times out only while the process has not exited, so an ended process whose
    // handle someone still holds counts as not running.
    const bool runs = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    return runs;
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

}  // namespace quillet::records
