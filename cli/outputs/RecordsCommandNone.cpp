// A build without SQLite keeps no records: --history and --sync say so.
#include <cstdio>

#include "cli/outputs/RecordsCommand.h"

namespace quillet::cli {

int runRecordsCommand(const DatabaseOptions&) {
    std::fputs("quillet-cli: this build keeps no records (built without SQLite)\n", stderr);
    return 2;
}

}  // namespace quillet::cli
