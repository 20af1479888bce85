// Runs a simulated device on a pseudo-terminal, in real time, on a thread of
// its own. The host opens slavePath() (or the published name) like any serial
// port, as often as it likes: the simulator keeps a descriptor of the slave
// side open for its whole life, so the line stays up between the host's opens.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "serial/PortFolder.h"
#include "sim/Bootloader.h"
#include "sim/Scenario.h"

namespace quillet::sim {

class PtySimulator {
  public:
    // Opens the pseudo-terminal at once; throws std::system_error if it cannot.
    explicit PtySimulator(Scenario scenario);
    // Serves the pseudo-terminal whose master side is open as `master` (one
    // made by another program, such as a mocked device node), and owns that
    // descriptor from now on.
    PtySimulator(Scenario scenario, int master);
    ~PtySimulator();
    PtySimulator(const PtySimulator&) = delete;
    PtySimulator& operator=(const PtySimulator&) = delete;

    const std::string& slavePath() const { return slavePath_; }
    // Links `name` in the per-user port folder to the slave, holding the lock
    // beside it that shows the port alive; the link goes with stop(). Throws
    // std::runtime_error (a message for the user) when the folder cannot be
    // trusted or the name is taken by a running simulator.
    void publish(const std::string& name);

    // Powers the device on and runs it until stop(). Once only.
    void start();
    // Stops and joins the thread, removes the published link. Idempotent.
    void stop();

    HostSeen record() const;
    // One power-on's upload (index from 0; powerOns() of them), without
    // copying the whole record: the bytes received add up board after board.
    UploadSeen upload(size_t index) const;
    // The catch of each power-on from `first` on (index from 0) whose sync
    // byte has been answered, on the steady clock (ms, as the host's).
    struct CatchTimes {
        size_t powerOn = 0;
        double syncReadMs = 0;
        double answeredMs = 0;
    };
    std::vector<CatchTimes> catchTimes(size_t first) const;
    int uploadsCompleted() const;
    // Power-ons so far (each starts an upload record).
    size_t powerOns() const;
    // True as soon as `done` holds for the record, false after `timeout`.
    bool waitFor(const std::function<bool(const HostSeen&)>& done,
                 std::chrono::milliseconds timeout);
    bool waitForUploads(int count, std::chrono::milliseconds timeout);

  private:
    void serve(int master);
    void run();
    double nowMs() const;
    void hangUp();
    // Bytes on the line that the host has not read yet.
    int unreadBytes() const;
    // Takes back the bytes on the line that the host has not read; false when
    // there were none (the host read them all).
    bool takeBackUnread();

    Bootloader device_;  // guarded by mutex_
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::chrono::steady_clock::time_point epoch_;

    int master_ = -1;
    int slave_ = -1;  // kept open so the master never sees the line drop
    int wake_[2] = {-1, -1};
    std::string slavePath_;
    std::unique_ptr<serial::PublishedPort> published_;
    std::thread thread_;
    bool started_ = false;
};

}  // namespace quillet::sim
