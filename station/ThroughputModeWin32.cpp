#include "station/ThroughputMode.h"

namespace quillet::station {

// The Windows scheduler has no class of threads that waits on waking.
void ThroughputMode::enter() {}
void ThroughputMode::leave() {}

}  // namespace quillet::station
