// How a port's thread runs while it only moves data: a board's image, data
// request after data request. Woken by the system when its device has asked
// for the next block, the thread does not take the processor from the kernel
// worker that brought the request; it waits until that worker is done.
// Taking it, the thread would find the worker's job unfinished at its next
// poll and wait for it there: two more switches for each request, a fifth of
// a busy station's time. The thread's answers can come a moment later under
// load, which a data transfer does not mind; catching a device, where time
// counts, runs as before. Where the system has no such class nothing changes.
#pragma once

namespace quillet::station {

class ThroughputMode {
  public:
    ThroughputMode() = default;
    ~ThroughputMode() = default;
    ThroughputMode(const ThroughputMode&) = delete;
    ThroughputMode& operator=(const ThroughputMode&) = delete;

    // The calling thread, from now on; a thread the system runs with a
    // priority of its own (real time) is left as it is.
    void enter();
    // Back as the thread was; only after enter() in the same thread.
    void leave();

  private:
    bool on_ = false;
};

}  // namespace quillet::station
