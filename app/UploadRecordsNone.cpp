// A build without SQLite keeps no records of the window's uploads.
#include "app/UploadRecords.h"

namespace quillet::app {

struct UploadRecords::Store {};

UploadRecords::UploadRecords(Note note) : note_(std::move(note)) {}
UploadRecords::~UploadRecords() = default;

std::string UploadRecords::programVersion() {
    return "quillet";
}

std::string UploadRecords::whereKept() {
    return "";
}

std::optional<std::string> UploadRecords::commit(records::BoardRecord, const records::ImageInfo&) {
    return std::nullopt;
}

}  // namespace quillet::app
