// The window's uploads in the station's board log, as quillet-cli keeps its
// boards: the same store (QUILLET_DB, else the station's SQLite file in the
// user's data folder; a postgresql:// URI through the station's outbox) and
// the same record, numbered on its port. Opened at the first upload that
// reaches a board; a store that cannot be opened is tried again at the next.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "station/BoardLog.h"

namespace quillet::app {

class UploadRecords {
  public:
    // `note`: what the sending of records to a server has to say (it stopped
    // or started answering), from the sending thread.
    explicit UploadRecords(station::BoardLog::Message note = {});
    ~UploadRecords();
    UploadRecords(const UploadRecords&) = delete;
    UploadRecords& operator=(const UploadRecords&) = delete;

    // At the window's start, when the station's file is there: opens it on a
    // thread of its own, and what a window or a station killed meanwhile left
    // under way is said through the note.
    void openAtStart();
    // Writes the board down as "interrupted" once it is identified, before
    // anything is written to it (what a window killed meanwhile leaves); its
    // commit() replaces that record. Gives `board` its id and number. Nothing
    // when it is committed, else why not.
    std::optional<std::string> underWay(records::BoardRecord& board,
                                        const records::ImageInfo& image);

    // Commits the record of an upload that reached a board, numbered on its
    // port here. Nothing when it is committed, else why not (one line). On
    // the upload's thread: it may wait for the database.
    // A board written down as under way keeps its id (and number).
    std::optional<std::string> commit(records::BoardRecord board, const records::ImageInfo& image);
    // Where the records go, for the user ("" when this build keeps none).
    static std::string whereKept();

  private:
    // With `mutex_` held.
    std::optional<std::string> openLocked();
    void numberLocked(records::BoardRecord& board);

    station::BoardLog::Message note_;
    std::thread opening_;
    std::mutex mutex_;
    std::unique_ptr<station::BoardLog> log_;
    std::map<std::string, int> boards_;  // boards recorded on each port
};

}  // namespace quillet::app
