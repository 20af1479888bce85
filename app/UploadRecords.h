// The window's uploads in the station's database, as quillet-cli keeps its
// boards: the same store (QUILLET_DB, else the station's SQLite file in the
// user's data folder; a postgresql:// URI through the station's outbox), the
// same record (records/BoardRecord.h) with the station's host name and a new
// id. Opened at the first upload that reaches a board; a store that cannot be
// opened is tried again at the next.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "records/BoardRecord.h"

namespace quillet::app {

class UploadRecords {
  public:
    // `note`: what the sending of records to a server has to say (it stopped
    // or started answering), from the sending thread.
    using Note = std::function<void(const std::string&)>;
    explicit UploadRecords(Note note = {});
    // A server's records still waiting get one more try to be sent.
    ~UploadRecords();
    UploadRecords(const UploadRecords&) = delete;
    UploadRecords& operator=(const UploadRecords&) = delete;

    // Commits the record of an upload that reached a board, numbered on its
    // port. Nothing when it is committed, else why not (one line). On the
    // upload's thread: it may wait for the database.
    std::optional<std::string> commit(records::BoardRecord board, const records::ImageInfo& image);

    // "quillet 0.0.1.2": the program in the window's records.
    static std::string programVersion();
    // Where the records go, for the user ("" when this build keeps none).
    static std::string whereKept();

  private:
    struct Store;
    Note note_;
    std::mutex mutex_;
    std::unique_ptr<Store> store_;
    std::map<std::string, int> boards_;  // boards recorded on each port
};

}  // namespace quillet::app
