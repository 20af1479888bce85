#include "cli/run/Run.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <optional>

#include "cli/outputs/ReportLine.h"
#include "cli/outputs/Summary.h"
#include "cli/run/StopSignal.h"

namespace quillet::cli {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// An interrupt this soon after the first was answered is a double press, not
// a decision to cut.
constexpr auto kSecondPressDelay = 1s;
// How often a suspension that waits for a boot update looks again.
constexpr auto kSuspendCheck = std::chrono::milliseconds(100);
// How long the outputs may take for what is queued before a stop.
constexpr auto kStopFlushStall = std::chrono::milliseconds(50);
constexpr const char* kBootWarning =
    "WARNING: a boot update is running; stopping it now may damage the device for good.";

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
        case StopReason::WriteFailed:
            return "a record or a log line could not be written";
        case StopReason::None:
            break;
    }
    return "all uploads ended";
}

}  // namespace

Run::Run(const Options& options, Console& console, const RunSettings& settings)
    : options_(options),
      console_(console),
      outlet_(console, options.ports),
      view_(options.serve.empty() ? nullptr
                                  : std::make_unique<station::StationView>(options.ports, &outlet_)),
      image_(settings.image),
      ports_(view_ ? static_cast<station::PortOutlet&>(*view_) : outlet_, options.ports, settings,
             options.count),
      control_(ports_.control()) {
    // A board whose record cannot be kept is not taken: the line stops.
    console_.onFileFailure([this] { control_.requestStop(StopReason::WriteFailed); });
}

int Run::run() {
    // The upload threads never see the signals: their reads and sleeps run undisturbed.
    blockStopSignals();
    ports_.start(notifyRunnerDone);
    unblockStopSignals();
    supervise();
    ports_.join();

    console_.endProgress();
    const std::vector<UploadRow> rows = ports_.rows();
    if (options_.ports.size() > 1 || options_.repeat) console_.errText(summaryTable(rows));
    int status = exitStatus(rows);
    if (control_.reason() == StopReason::Signal) status = kExitInterrupted;
    // Whatever else happened: the records of this run are not complete.
    if (console_.fileFailed()) status = kExitNotRecorded;
    const std::string lost = console_.lostText();
    if (!lost.empty()) console_.message(lost + ".");
    const std::string dropped = console_.droppedText();
    console_.runLine("ended (" + stopReasonText(control_.reason(), options_.timeoutSeconds) +
                     "): " + totalsText(totalsOf(rows)) + (lost.empty() ? "" : "; " + lost) +
                     (dropped.empty() ? "" : "; " + dropped) + "; exit status " +
                     std::to_string(status));
    console_.flush();
    return status;
}

void Run::supervise() {
    StopEvents seen;
    int handled = 0;           // interrupts and hang-ups acted on
    int suspendsHandled = 0;
    bool suspendPending = false;  // Ctrl-Z waits for the boot update to end
    std::unique_lock bootGate(control_.bootGate(), std::defer_lock);
    std::optional<Clock::time_point> warnedAt;  // the first interrupt was answered
    int interruptsWhenWarned = 0;
    const auto limit = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(options_.timeoutSeconds));
    while (static_cast<size_t>(seen.runnersDone) < ports_.ports()) {
        std::optional<std::chrono::milliseconds> wait;
        if (options_.timeoutSeconds > 0 && !control_.stopping()) {
            const auto left = control_.lastBoardActivity() + limit - Clock::now();
            wait = std::max(std::chrono::ceil<std::chrono::milliseconds>(left),
                            std::chrono::milliseconds(10));
        }
        if (suspendPending) wait = std::min(wait.value_or(kSuspendCheck), kSuspendCheck);
        seen = waitForStopEvents(seen, wait);
        // (A wait for a pending Ctrl-Z is no time limit.)
        if (options_.timeoutSeconds > 0 && wait && control_.stopWhenIdleFor(limit)) {
            console_.message(stopReasonText(StopReason::TimeLimit, options_.timeoutSeconds) +
                             ": stopping.");
        }

        // Ctrl-Z: the program stops at once, unless a boot update would be
        // cut by it: then it stops as soon as no boot update runs. From the
        // Ctrl-Z to the stop no new boot update starts: the gate its start
        // waits for is held all along (the check and the stop are one step).
        if (seen.suspends != suspendsHandled) {
            suspendsHandled = seen.suspends;
            if (!bootGate.owns_lock()) bootGate.lock();
            if (!suspendPending && ports_.bootUpdateRunning())
                console_.message(std::string(kBootWarning) +
                                 " The program is suspended once it has finished.");
            suspendPending = true;
        }
        if (suspendPending && !ports_.bootUpdateRunning()) {
            suspendPending = false;
            // What the outputs take at once; a paused terminal or a full
            // pipe is not waited for.
            console_.flush(kStopFlushStall);
            suspendProgram();
            bootGate.unlock();
        }

        // A second interrupt cuts the uploads when it is a deliberate one:
        // it came a while after the first was answered, not as a double press.
        if (warnedAt && seen.interrupts >= 2 && seen.interrupts > interruptsWhenWarned &&
            seen.lastInterrupt >= *warnedAt + kSecondPressDelay)
            cutUploads();
        const int signals = seen.interrupts + seen.hangups;
        if (signals == handled) continue;
        const bool first = handled == 0;
        handled = signals;
        if (!first) {
            if (seen.interrupts > interruptsWhenWarned && !quickPressNoted_) {
                quickPressNoted_ = true;
                console_.message(
                    "a second interrupt right after the first does not cut; press Ctrl-C again "
                    "to cut.");
            }
            continue;  // hang-ups after the first change nothing
        }
        const bool busy = ports_.uploading();
        control_.requestStop(StopReason::Signal);
        if (ports_.bootUpdateRunning()) {
            console_.message(std::string(kBootWarning) +
                             " It will finish, then the program stops. Press Ctrl-C again to cut "
                             "it anyway.");
        } else if (busy) {
            console_.message("stopping after the upload under way; press Ctrl-C again to cut it.");
        }
        warnedAt = Clock::now();
        interruptsWhenWarned = seen.interrupts;
    }
}

void Run::cutUploads() {
    std::vector<UploadRow> rows = ports_.rows();
    std::vector<std::string> records;
    std::string where;
    for (const auto& [port, c] : ports_.cut()) {
        rows.push_back(c.row);
        records.push_back(recordLine(c.record, image_));
        where += (where.empty() ? ": [" : "; [") + console_.portName(port) + "] " + c.where;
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
