#include "app/UploadRecords.h"

#include <cstdlib>

#include "records/Outbox.h"
#include "records/Record.h"
#include "records/SqliteStore.h"
#include "records/Station.h"
#include "records/StationDatabase.h"

#ifndef QUILLET_VERSION
#define QUILLET_VERSION "unknown"
#endif

namespace quillet::app {

struct UploadRecords::Store {
    std::string station;
    std::unique_ptr<records::SqliteStore> local;
    std::unique_ptr<records::RecordStore> server;
    std::unique_ptr<records::Outbox> outbox;  // before the stores it uses: ends first

    ~Store() {
        if (outbox) outbox->finish();
    }
};

UploadRecords::UploadRecords(Note note) : note_(std::move(note)) {}

UploadRecords::~UploadRecords() = default;

std::string UploadRecords::programVersion() {
    return std::string("quillet ") + QUILLET_VERSION;
}

std::string UploadRecords::whereKept() {
    if (const char* env = std::getenv("QUILLET_DB"); env && env[0])
        return records::isServerUrl(env) ? "the server named by QUILLET_DB" : env;
    std::string error;
    return records::defaultDatabasePath(error);
}

std::optional<std::string> UploadRecords::commit(records::BoardRecord board,
                                                 const records::ImageInfo& image) {
    std::lock_guard lock(mutex_);
    try {
        if (!store_) {
            auto store = std::make_unique<Store>();
            std::string url, error;
            if (const char* env = std::getenv("QUILLET_DB"); env && env[0]) url = env;
            const bool server = records::isServerUrl(url);
            store->local = records::openStationFile(server ? "" : url, error);
            if (!store->local) return error;
            if (server) {
                store->server = records::openServer(url, error);
                if (!store->server) return error;
                store->outbox =
                    std::make_unique<records::Outbox>(*store->local, *store->server, note_);
            }
            store->station = records::hostName();
            store_ = std::move(store);
        }
        board.board = boards_[board.port] + 1;
        const records::Record record = records::makeRecord(
            records::reportObject(board, image, programVersion()), store_->station, "");
        if (store_->outbox)
            store_->outbox->add(record);
        else
            store_->local->add(record);
        ++boards_[board.port];
        return std::nullopt;
    } catch (const records::StoreError& e) {
        return e.what();
    } catch (const nlohmann::json::exception& e) {
        return e.what();
    }
}

}  // namespace quillet::app
