#include "records/StationDatabase.h"

#include <filesystem>
#include <system_error>

#include "records/Station.h"
#ifdef QUILLET_HAVE_POSTGRESQL
#include "records/PostgresStore.h"
#endif

namespace quillet::records {

bool isServerUrl(const std::string& url) {
    return url.rfind("postgresql://", 0) == 0 || url.rfind("postgres://", 0) == 0;
}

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
        return std::make_unique<SqliteStore>(path);
    } catch (const StoreError& e) {
        error = e.what();
        return nullptr;
    }
}

std::unique_ptr<RecordStore> openServer(const std::string& url, std::string& error) {
#ifdef QUILLET_HAVE_POSTGRESQL
    (void)error;
    return std::make_unique<PostgresStore>(url);
#else
    error = "this build has no PostgreSQL client; " + url + " cannot be used";
    return nullptr;
#endif
}

}  // namespace quillet::records
