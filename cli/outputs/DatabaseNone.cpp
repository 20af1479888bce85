// A build without SQLite keeps no records: --history and --sync say so.
#include <cstdio>

#include "cli/outputs/Database.h"

namespace quillet::cli {

// Impl holds nothing, and every member below ignores its arguments.
struct Database::Impl {};

Database::Database(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Database::~Database() = default;

// Always succeeds and never sets `error`, so a run goes on with no records kept.
std::unique_ptr<Database> Database::open(const DatabaseOptions&, std::string&) {
    return std::unique_ptr<Database>(new Database(std::make_unique<Impl>()));
}
void Database::setMessages(std::function<void(const std::string&)>) {}
// Reports every record as committed, so no board fails for want of a store and failed() stays
// false.
bool Database::commit(const std::string&) {
    return true;
}
bool Database::failed() const {
    return false;
}
bool Database::alreadyDone(uint32_t, const std::string&) {
    return false;
}
void Database::finish(const std::function<bool()>&) {}

int runRecordsCommand(const DatabaseOptions&) {
    // Status 2 for both --history and --sync.
    std::fputs("quillet-cli: this build keeps no records (built without SQLite)\n", stderr);
    return 2;
}

}  // namespace quillet::cli
