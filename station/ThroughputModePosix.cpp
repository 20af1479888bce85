#include <pthread.h>
#include <sched.h>

#include "station/ThroughputMode.h"

namespace quillet::station {

void ThroughputMode::enter() {
#ifdef SCHED_BATCH
    if (on_) return;
    int policy = 0;
    sched_param param{};
    if (pthread_getschedparam(pthread_self(), &policy, &param) != 0 || policy != SCHED_OTHER)
        return;
    // The nice value stays as it is; no privilege is needed either way.
    const sched_param none{};
    on_ = pthread_setschedparam(pthread_self(), SCHED_BATCH, &none) == 0;
#endif
}

void ThroughputMode::leave() {
#ifdef SCHED_BATCH
    if (!on_) return;
    const sched_param none{};
    (void)pthread_setschedparam(pthread_self(), SCHED_OTHER, &none);
    on_ = false;
#endif
}

}  // namespace quillet::station
