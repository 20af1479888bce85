/*
 * POSIX versions of the station helpers: host name, process id and liveness, and the default
 * database path under the XDG data folder.
 */
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>

#include "records/Station.h"

namespace quillet::records {

std::string hostName() {
    char name[HOST_NAME_MAX + 1] = {};
    // One byte less than the buffer is offered, so a zero stays at its end even when the name is
    // cut.
    if (::gethostname(name, sizeof name - 1) != 0) return "";
    return name;
}

long long processId() {
    return ::getpid();
}

bool processRuns(long long pid) {
    if (pid <= 0 || pid > INT_MAX) return false;
    // Signal 0 only checks for the process; EPERM means it exists but belongs to another user.
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

std::string defaultDatabasePath(std::string& error) {
    std::string base;
    // XDG_DATA_HOME counts only when absolute; otherwise HOME, then the password database, must
    // give an absolute folder.
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && data[0] == '/') {
        base = data;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || home[0] != '/') {
            const passwd* pw = ::getpwuid(::getuid());
            home = pw ? pw->pw_dir : nullptr;
        }
        if (!home || home[0] != '/') {
            error = "no home folder for the station database (set XDG_DATA_HOME, or give --db)";
            return "";
        }
        base = std::string(home) + "/.local/share";
    }
    return base + "/quillet/records.sqlite";
}

}  // namespace quillet::records
