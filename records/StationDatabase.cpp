/*
 * Checks a server URI before it is used and opens the station's stores: the SQLite file, either
 * the one named or the one at the platform's default path, and a PostgreSQL server when the build
 * has its client. serverUrlProblem parses the URI with libpq, checks its port and sslmode values,
 * and masks passwords in any reason it gives. openServer makes no store for a URI it finds fault
 * with.
 */
#include "records/StationDatabase.h"

#include <algorithm>
#include <filesystem>
#include <vector>
#include <system_error>

#include "records/Station.h"
#ifdef QUILLET_HAVE_POSTGRESQL
#include <libpq-fe.h>

#include "records/PostgresStore.h"
#endif

namespace quillet::records {

// A case-sensitive prefix test: rfind from position 0 matches only at the start, so a URI with
// leading spaces does not count.
bool isServerUrl(const std::string& url) {
    return url.rfind("postgresql://", 0) == 0 || url.rfind("postgres://", 0) == 0;
}

#ifdef QUILLET_HAVE_POSTGRESQL
namespace {

// Each nonempty secret is replaced by "***". The search resumes three characters on, just past the
// stars. A secret under four characters that occurs anywhere swaps the whole text for a fixed
// message.
std::string masked(std::string text, const std::vector<std::string>& secrets) {
    for (const auto& secret : secrets) {
        // A password too short to be told from other text: the text goes whole.
        if (secret.empty()) continue;
        if (secret.size() < 4 && text.find(secret) != std::string::npos)
            return "the URI does not parse";
        for (size_t p = text.find(secret); p != std::string::npos;
             p = text.find(secret, p + 3))
            text.replace(p, secret.size(), "***");
    }
    return text;
}

}  // namespace
#endif

std::string serverUrlProblem(const std::string& url) {
#ifdef QUILLET_HAVE_POSTGRESQL
    const auto secrets = passwordsIn(url);
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(url.c_str(), &error);
    if (!options) {
        std::string why = error ? error : "out of memory";
        PQfreemem(error);
        while (!why.empty() && (why.back() == '\n' || why.back() == ' ')) why.pop_back();
        return masked(why, secrets);
    }
    std::string why;
    // Stops at the null keyword that ends libpq's array or at the first problem found. Options the
    // URI left unset have a null val.
    for (const PQconninfoOption* o = options; o->keyword && why.empty(); ++o) {
        if (!o->val) continue;
        const std::string key = o->keyword, value = o->val;
        if (key == "port") {
            // One port, or one for each of several hosts.
            size_t start = 0;
            for (;;) {
                const size_t comma = value.find(',', start);
                // With no further comma, comma is npos and the substring runs to the end. Example
                // "5432,,70000": the empty piece passes, and "70000" is over 65535.
                const std::string one = value.substr(start, comma - start);
                // Allowing at most five digits keeps stoi from throwing on a long digit string.
                const bool digits = !one.empty() && one.size() <= 5 &&
                                    one.find_first_not_of("0123456789") == std::string::npos;
                if (!one.empty() && (!digits || std::stoi(one) < 1 || std::stoi(one) > 65535))
                    why = "invalid port \"" + one + "\"";
                if (comma == std::string::npos || !why.empty()) break;
                start = comma + 1;
            }
        } else if (key == "sslmode") {
            static const char* const modes[] = {"disable", "allow",     "prefer",
                                                "require", "verify-ca", "verify-full"};
            if (std::find(std::begin(modes), std::end(modes), value) == std::end(modes))
                why = "invalid sslmode \"" + value + "\"";
            // A client without TLS (the Windows build's) could never connect.
            else if (value != "disable" && value != "allow" && value != "prefer" &&
                     !PQsslAttribute(nullptr, "library"))
                why = "sslmode \"" + value + "\" needs TLS, which this build's client has not";
        }
    }
    PQconninfoFree(options);
    return masked(why, secrets);
#else
    (void)url;
    return {};
#endif
}

// Only the default path gets its folder made; a named file's folder must already exist.
std::unique_ptr<SqliteStore> openStationFile(const std::string& named, std::string& error) {
    std::string path = named;
    if (path.empty()) {
        path = defaultDatabasePath(error);
        if (path.empty()) return nullptr;
        std::error_code ec;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
        if (ec) {
            error = "cannot make the folder of " + path + ": " + ec.message();
            return nullptr;
        }
    }
    try {
        // A StoreError from opening the file or updating its tables becomes the returned error.
        return std::make_unique<SqliteStore>(path);
    } catch (const StoreError& e) {
        error = e.what();
        return nullptr;
    }
}

std::unique_ptr<RecordStore> openServer(const std::string& url, std::string& error,
                                        std::chrono::milliseconds limit) {
#ifdef QUILLET_HAVE_POSTGRESQL
    if (const std::string why = serverUrlProblem(url); !why.empty()) {
        error = "--db " + maskedUrl(url) + ": " + why;
        return nullptr;
    }
    return std::make_unique<PostgresStore>(url, limit);
#else
    (void)limit;
    error = "this build has no PostgreSQL client; " + maskedUrl(url) + " cannot be used";
    return nullptr;
#endif
}

}  // namespace quillet::records
