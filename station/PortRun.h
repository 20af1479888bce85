// One run of many ports: a PortRunner and a thread for each port, the run's
// control they share, and with `repeat` the watch on the system's ports that
// lets a port that went away wait for it to come back. The front end starts
// it, watches it (its stop rules: signals, a time limit, a window's Stop
// button) and joins it.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "serial/RegMonitorThread.h"
#include "station/PortOutlet.h"
#include "station/PortRunner.h"
#include "station/RunControl.h"

namespace quillet::station {

class PortRun {
  public:
    // `boards`: how many boards the run may start in all; 0 for no limit.
    PortRun(PortOutlet& outlet, const std::vector<std::string>& ports, const RunSettings& settings,
            int boards = 0);
    // Stops the run and waits for its ports.
    ~PortRun();
    PortRun(const PortRun&) = delete;
    PortRun& operator=(const PortRun&) = delete;

    // Starts every port's loop on a thread of its own; `portDone` is called
    // on that thread when the port's loop has ended.
    void start(std::function<void()> portDone = {});
    // Waits for every port's loop to end.
    void join();

    RunControl& control() { return control_; }
    size_t ports() const { return runners_.size(); }
    // Every upload of every port so far, port by port. Safe while the run goes on.
    std::vector<UploadRow> rows() const;
    bool bootUpdateRunning() const;
    // A board is under way on some port.
    bool uploading() const;
    // The loop of port `index` has ended: no more boards there.
    bool portStopped(size_t index) const;
    // For a run cut short: the uploads under way on each port, their records
    // committed to the board log (see PortRunner::cut()).
    std::vector<std::pair<size_t, PortRunner::Cut>> cut() const;

  private:
    bool repeat_;
    RunControl control_;
    std::vector<std::unique_ptr<PortRunner>> runners_;
    std::unique_ptr<serial::TRegMonitorThread> monitor_;
    std::vector<std::thread> threads_;
};

}  // namespace quillet::station
