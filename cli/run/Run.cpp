#include "cli/run/Run.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <thread>

#include "cli/outputs/Summary.h"
#include "cli/run/StopSignal.h"
#include "serial/RegMonitorThread.h"

namespace quillet::cli {

namespace {

using Clock = std::chrono::steady_clock;

std::string stopReasonText(StopReason reason, double timeoutSeconds) {
    switch (reason) {
        case StopReason::Signal:
            return "stopped by a signal";
        case StopReason::TimeLimit: {
            char text[64];
            std::snprintf(text, sizeof text, "no board for %g s", timeoutSeconds);
            return text;
        }
        case StopReason::Count:
            return "board count reached";
        case StopReason::None:
            break;
    }
    return "all uploads ended";
}

}  // namespace

Run::Run(const Options& options, Console& console, const RunSettings& settings)
    : options_(options), console_(console), control_(options.count) {
    for (size_t i = 0; i < options.ports.size(); ++i)
        runners_.push_back(
            std::make_unique<PortRunner>(console, i, options.ports[i], settings, control_));
}

int Run::run() {
    // A port that goes away with --repeat waits for the system's port
    // list to change before it is tried again.
    std::unique_ptr<serial::TRegMonitorThread> monitor;
    if (options_.repeat) {
        monitor = std::make_unique<serial::TRegMonitorThread>([this] { control_.portsChanged(); });
        monitor->Start();
    }
    // The upload threads never see the signals: their reads and sleeps run undisturbed.
    blockStopSignals();
    std::vector<std::thread> threads;
    for (auto& runner : runners_) {
        threads.emplace_back([&runner] {
            runner->run();
            notifyRunnerDone();
        });
    }
    unblockStopSignals();
    supervise();
    for (auto& t : threads) t.join();
    if (monitor) monitor->Stop();

    console_.endProgress();
    const std::vector<UploadRow> rows = allRows();
    if (options_.ports.size() > 1 || options_.repeat) {
        const std::string table = summaryTable(rows);
        std::fwrite(table.data(), 1, table.size(), stderr);
        std::fflush(stderr);
    }
    int status = exitStatus(rows);
    if (status == kExitFinished && console_.fileFailed()) status = kExitFailed;
    if (control_.reason() == StopReason::Signal) status = kExitInterrupted;
    console_.runLine("ended (" + stopReasonText(control_.reason(), options_.timeoutSeconds) +
                     "): " + totalsText(totalsOf(rows)) + "; exit status " +
                     std::to_string(status));
    return status;
}

std::vector<UploadRow> Run::allRows() const {
    std::vector<UploadRow> rows;
    for (const auto& r : runners_) {
        const auto mine = r->rows();
        rows.insert(rows.end(), mine.begin(), mine.end());
    }
    return rows;
}

void Run::supervise() {
    StopEvents seen;
    int handled = 0;
    const auto limit = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(options_.timeoutSeconds));
    while (static_cast<size_t>(seen.runnersDone) < runners_.size()) {
        std::optional<std::chrono::milliseconds> wait;
        if (options_.timeoutSeconds > 0 && !control_.stopping()) {
            const auto left = control_.lastBoardActivity() + limit - Clock::now();
            wait = std::max(std::chrono::ceil<std::chrono::milliseconds>(left),
                            std::chrono::milliseconds(10));
        }
        seen = waitForStopEvents(seen, wait);
        if (wait && control_.stopWhenIdleFor(limit)) {
            console_.message(stopReasonText(StopReason::TimeLimit, options_.timeoutSeconds) +
                             ": stopping.");
        }
        if (seen.interrupts >= 2) cutUploads();
        const int signals = seen.interrupts + seen.hangups;
        if (signals == handled) continue;
        handled = signals;
        if (handled > 1) continue;  // hang-ups after the first change nothing
        bool boot = false;
        bool busy = false;
        for (const auto& r : runners_) {
            boot = boot || r->inBootUpdate();
            busy = busy || r->uploading();
        }
        control_.requestStop(StopReason::Signal);
        if (boot) {
            console_.message(
                "WARNING: a boot update is running; stopping it now may damage the device "
                "for good. It will finish, then the program stops. Press Ctrl-C again to cut "
                "it anyway.");
        } else if (busy) {
            console_.message("stopping after the upload under way; press Ctrl-C again to cut it.");
        }
    }
}

void Run::cutUploads() {
    std::vector<UploadRow> rows = allRows();
    std::vector<std::string> records;
    std::string where;
    for (const auto& r : runners_) {
        const auto c = r->cut();
        if (!c) continue;
        rows.push_back(c->row);
        records.push_back(c->record);
        where += (where.empty() ? ": [" : "; [") + console_.portName(&r - &runners_[0]) + "] " +
                 c->where;
    }
    const std::string what =
        "cut by a second interrupt" + (where.empty() ? "; no upload was under way" : where);
    std::string err = "quillet-cli: " + what + "\n";
    err += summaryTable(rows);
    notifyRunEnded();
    console_.cutAndExit(what + "; exit status " + std::to_string(kExitInterrupted), records, err,
                        kExitInterrupted);
}

}  // namespace quillet::cli
