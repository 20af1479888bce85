// A build without SQLite keeps no records: every board is let go unrecorded.
#include "station/BoardLog.h"

namespace quillet::station {

// The only state is the string that program() returns by reference. open() leaves it
// default-constructed.
struct BoardLog::Impl {
    std::string program;
};

BoardLog::BoardLog(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
BoardLog::~BoardLog() = default;

// The configuration is ignored and `error` is never set, so open() always returns a log. That
// log's commit() and underWay() report every record as kept, and failed() stays false.
std::unique_ptr<BoardLog> BoardLog::open(const BoardLogConfig&, std::string&, Message) {
    return std::unique_ptr<BoardLog>(new BoardLog(std::make_unique<Impl>()));
}
void BoardLog::setMessages(Message) {}
std::optional<std::string> BoardLog::commit(records::BoardRecord&, const records::ImageInfo&) {
    return std::nullopt;
}
std::optional<std::string> BoardLog::underWay(records::BoardRecord&, const records::ImageInfo&) {
    return std::nullopt;
}
const std::vector<records::Record>& BoardLog::unreported() const {
    // A function-local static gives a reference that stays valid after any log is destroyed.
    static const std::vector<records::Record> none;
    return none;
}
void BoardLog::letGo() {}
bool BoardLog::failed() const {
    return false;
}
const std::string& BoardLog::program() const {
    return impl_->program;
}
// Always false, so with `once` every board is uploaded again.
bool BoardLog::alreadyDone(uint32_t, const std::string&, const std::string&) {
    return false;
}
// An empty string is what the header documents for a build that keeps no records.
std::string BoardLog::whereKept(const std::string&) {
    return "";
}
bool BoardLog::stationFileExists(const std::string&) {
    return false;
}
void BoardLog::finish(const std::function<bool()>&) {}

}  // namespace quillet::station
