/*
 * Records uploads in the board log behind one mutex. The log is opened by the first underWay or
 * commit, or at start on its own thread when the station file exists, and a failed open is tried
 * again on the next call. Each board gets a number one past the count of boards committed on its
 * port, and the location its port reports. Failures come back as text.
 */
#include "app/UploadRecords.h"

#include <cstdlib>

#include "app/CommandLine.h"
#include "serial/PortFacts.h"

namespace quillet::app {

UploadRecords::UploadRecords(station::BoardLog::Message note) : note_(std::move(note)) {}

UploadRecords::~UploadRecords() {
    // The opening thread's lambda uses `this`, so it must finish before the members go.
    if (opening_.joinable()) opening_.join();
}

std::string UploadRecords::whereKept() {
    const char* env = std::getenv("QUILLET_DB");
    // An unset QUILLET_DB is passed as an empty string.
    return station::BoardLog::whereKept(env ? env : "");
}

void UploadRecords::openAtStart() {
    // Only a file that is there has anything to say; none is made before an
    // upload reaches a board.
    const char* env = std::getenv("QUILLET_DB");
    if (!station::BoardLog::stationFileExists(env ? env : "")) return;
    opening_ = std::thread([this] {
        std::lock_guard lock(mutex_);
        // An open at start reports only through the note and then lets go of the log.
        if (!log_ && !openLocked()) {
            log_->setMessages(note_);
            log_->letGo();
        }
    });
}

std::optional<std::string> UploadRecords::openLocked() {
    if (log_) return std::nullopt;
    station::BoardLogConfig config;
    // The url is only set when QUILLET_DB is non-empty; otherwise the config keeps its own.
    if (const char* env = std::getenv("QUILLET_DB"); env && env[0]) config.url = env;
    config.program = programVersion();
    std::string error;
    log_ = station::BoardLog::open(config, error, note_);
    if (!log_) return error;
    return std::nullopt;
}

void UploadRecords::numberLocked(records::BoardRecord& board) {
    // operator[] starts an unseen port at 0, so its first board is 1; after two commits on COM3
    // the next is 3.
    board.board = boards_[board.port] + 1;
    for (const serial::PortFacts& p : serial::listPortFacts())
        if (p.name == board.port) board.location = p.location;  // where it is plugged
}

std::optional<std::string> UploadRecords::underWay(records::BoardRecord& board,
                                                   const records::ImageInfo& image) {
    std::lock_guard lock(mutex_);
    if (const auto error = openLocked()) return error;
    numberLocked(board);
    return log_->underWay(board, image);
}

std::optional<std::string> UploadRecords::commit(records::BoardRecord board,
                                                 const records::ImageInfo& image) {
    std::lock_guard lock(mutex_);
    if (const auto error = openLocked()) return error;
    // A board already numbered by underWay keeps its id and number.
    if (board.id.empty()) numberLocked(board);
    const auto why = log_->commit(board, image);
    // Only a successful commit counts, so a failed one leaves the next number unchanged.
    if (!why) ++boards_[board.port];
    return why;
}

}  // namespace quillet::app
