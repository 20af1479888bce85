/*
 * Builds one PortRunner per port name, all sharing one RunControl, and runs each runner on its own
 * thread. With repeat, a port-list monitor bumps the control's port generation so that runners
 * waiting for a port wake up. The queries fold over every runner. The destructor requests a stop
 * before joining so that blocked loops return.
 */
#include "station/PortRun.h"

#include <algorithm>

namespace quillet::station {

PortRun::PortRun(PortOutlet& outlet, const std::vector<std::string>& ports,
                 const RunSettings& settings, int boards)
    : repeat_(settings.repeat), control_(boards) {
    for (size_t i = 0; i < ports.size(); ++i)
        runners_.push_back(std::make_unique<PortRunner>(outlet, i, ports[i], settings, control_));
}

PortRun::~PortRun() {
    // Without this stop, join could wait forever on loops still waiting for boards.
    if (!threads_.empty()) control_.requestStop(StopReason::Signal);
    join();
}

void PortRun::start(std::function<void()> portDone) {
    // A port that goes away with `repeat` waits for the system's port list
    // to change before it is tried again.
    if (repeat_) {
        monitor_ = std::make_unique<serial::TRegMonitorThread>([this] { control_.portsChanged(); });
        monitor_->Start();
    }
    for (auto& runner : runners_)
        threads_.emplace_back([&runner, portDone] {
            runner->run();
            if (portDone) portDone();
        });
}

void PortRun::join() {
    for (auto& t : threads_)
        if (t.joinable()) t.join();
    threads_.clear();
    if (monitor_) monitor_->Stop();
    monitor_.reset();
}

std::vector<UploadRow> PortRun::rows() const {
    std::vector<UploadRow> rows;
    for (const auto& r : runners_) {
        const auto mine = r->rows();
        rows.insert(rows.end(), mine.begin(), mine.end());
    }
    return rows;
}

bool PortRun::bootUpdateRunning() const {
    return std::any_of(runners_.begin(), runners_.end(),
                       [](const auto& r) { return r->inBootUpdate(); });
}

bool PortRun::uploading() const {
    return std::any_of(runners_.begin(), runners_.end(),
                       [](const auto& r) { return r->uploading(); });
}

bool PortRun::portStopped(size_t index) const {
    // An index out of range counts as not stopped.
    return index < runners_.size() && runners_[index]->state() == PortState::Stopped;
}

std::vector<std::pair<size_t, PortRunner::Cut>> PortRun::cut() const {
    std::vector<std::pair<size_t, PortRunner::Cut>> cuts;
    for (size_t i = 0; i < runners_.size(); ++i)
        if (auto c = runners_[i]->cut()) cuts.emplace_back(i, std::move(*c));
    return cuts;
}

}  // namespace quillet::station
