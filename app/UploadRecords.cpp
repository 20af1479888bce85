#include "app/UploadRecords.h"

#include <cstdlib>

#include "app/CommandLine.h"
#include "serial/PortFacts.h"

namespace quillet::app {

UploadRecords::UploadRecords(station::BoardLog::Message note) : note_(std::move(note)) {}

std::string UploadRecords::whereKept() {
    const char* env = std::getenv("QUILLET_DB");
    return station::BoardLog::whereKept(env ? env : "");
}

std::optional<std::string> UploadRecords::commit(records::BoardRecord board,
                                                 const records::ImageInfo& image) {
    std::lock_guard lock(mutex_);
    if (!log_) {
        station::BoardLogConfig config;
        if (const char* env = std::getenv("QUILLET_DB"); env && env[0]) config.url = env;
        config.program = programVersion();
        std::string error;
        log_ = station::BoardLog::open(config, error, note_);
        if (!log_) return error;
    }
    board.board = boards_[board.port] + 1;
    for (const serial::PortFacts& p : serial::listPortFacts())
        if (p.name == board.port) board.location = p.location;  // where it is plugged
    const auto why = log_->commit(board, image);
    if (!why) ++boards_[board.port];
    return why;
}

}  // namespace quillet::app
