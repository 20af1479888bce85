// The station's records as commands of quillet-cli: --history shows them,
// --sync sends the waiting ones to the server. (A run's boards go to the
// station's board log: station/BoardLog.h.)
#pragma once

#include "cli/Types.h"

namespace quillet::cli {

// --history or --sync, on stdout and stderr; returns the exit status.
int runRecordsCommand(const DatabaseOptions& options);

}  // namespace quillet::cli
