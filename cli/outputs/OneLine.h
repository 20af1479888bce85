// Texts made fit for a one-line log entry: the records' own rule, so that the
// log, the --report file and the station's records escape alike.
#pragma once

#include "records/OneLine.h"

namespace quillet::cli {

using records::oneLine;

}  // namespace quillet::cli
