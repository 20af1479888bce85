#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <thread>

#include "cli/Console.h"
#include "cli/Help.h"
#include "cli/Options.h"
#include "cli/PortRunner.h"
#include "cli/Report.h"
#include "cli/RunControl.h"
#include "cli/Sha256.h"
#include "cli/StopSignal.h"
#include "cli/Summary.h"
#include "cli/Terminal.h"
#include "protocol/ImageFile.h"
#include "protocol/UploadError.h"
#include "serial/PortList.h"
#include "serial/RegMonitorThread.h"

namespace {

using namespace quillet;
using namespace quillet::cli;
using Clock = std::chrono::steady_clock;

// Every check of the image that needs no device, before any port is opened.
// On failure returns nothing with `error` set to one line.
std::optional<ImageInfo> checkImageFirst(const Options& options, std::vector<uint8_t>& bytes,
                                         std::string& error) {
    protocol::ImageCheck check = protocol::loadImage(options.file, bytes);
    if (check.error == protocol::kNoError) check = protocol::checkImage(bytes);
    if (check.error != protocol::kNoError) {
        error = check.reason.find(options.file) == std::string::npos
                    ? options.file + ": " + check.reason
                    : check.reason;
        return std::nullopt;
    }
    ImageInfo info{options.file, bytes.size(), sha256Hex(bytes), protocol::isBootImage(bytes)};
    if (info.boot && !options.yes) {
        error = options.file +
                " is a boot image: it replaces the device's bootloader, and a cut boot update "
                "can ruin the device. Add --yes to send it.";
        return std::nullopt;
    }
    return info;
}

// The command line as a shell would take it back.
std::string quotedCommandLine(const std::vector<std::string>& args) {
    std::string line;
    for (const auto& arg : args) {
        if (!line.empty()) line += ' ';
        const bool plain =
            !arg.empty() && arg.find_first_not_of(
                                "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                "0123456789-_./=:,+@%") == std::string::npos;
        if (plain) {
            line += arg;
            continue;
        }
        line += '\'';
        for (const char c : arg) line += c == '\'' ? std::string("'\\''") : std::string(1, c);
        line += '\'';
    }
    return line;
}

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

class Run {
  public:
    Run(const Options& options, Console& console, RunSettings settings)
        : options_(options), console_(console), control_(options.count) {
        for (size_t i = 0; i < options.ports.size(); ++i)
            runners_.push_back(
                std::make_unique<PortRunner>(console, i, options.ports[i], settings, control_));
    }

    int run() {
        // A port that goes away with --repeat waits for the system's port
        // list to change before it is tried again.
        std::unique_ptr<serial::TRegMonitorThread> monitor;
        if (options_.repeat) {
            monitor =
                std::make_unique<serial::TRegMonitorThread>([this] { control_.portsChanged(); });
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
        std::string totals = summaryTable(rows);
        totals = totals.substr(totals.rfind('\n', totals.size() - 2) + 1);
        totals.pop_back();
        console_.runLine("ended (" + stopReasonText(control_.reason(), options_.timeoutSeconds) +
                         "): " + totals + "; exit status " + std::to_string(status));
        return status;
    }

  private:
    std::vector<UploadRow> allRows() const {
        std::vector<UploadRow> rows;
        for (const auto& r : runners_) {
            const auto mine = r->rows();
            rows.insert(rows.end(), mine.begin(), mine.end());
        }
        return rows;
    }

    // Waits for the runners to end, handling the signals and the time limit
    // meanwhile: the first signal stops after the uploads under way, a second
    // Ctrl-C (or SIGTERM) cuts them.
    void supervise() {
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
            if (wait && !control_.stopping() && control_.boardsUnderWay() == 0 &&
                Clock::now() >= control_.lastBoardActivity() + limit) {
                control_.requestStop(StopReason::TimeLimit);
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
                console_.message(
                    "stopping after the upload under way; press Ctrl-C again to cut it.");
            }
        }
    }

    // A second interrupt: the uploads under way end here and now.
    [[noreturn]] void cutUploads() {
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
        console_.cutAndExit(what + "; exit status " + std::to_string(kExitInterrupted), records,
                            err, kExitInterrupted);
    }

    const Options& options_;
    Console& console_;
    RunControl control_;
    std::vector<std::unique_ptr<PortRunner>> runners_;
};

}  // namespace

int main(int argc, char** argv) {
    std::string error;
    const auto options = parseOptions(argc, argv, error);
    if (!options) {
        std::cerr << "quillet-cli: " << error << "\n" << usageLine() << "Try quillet-cli --help.\n";
        return kExitBadArguments;
    }
    if (options->help) {
        std::cout << helpText();
        return kExitFinished;
    }
    if (options->version) {
        std::cout << programVersion() << '\n';
        return kExitFinished;
    }
    if (options->listPorts) {
        for (const auto& port : serial::listPorts()) std::cout << port << '\n';
        return kExitFinished;
    }
    if (!installStopSignals()) {
        std::cerr << "quillet-cli: cannot set up the signal handling\n";
        return kExitFailed;
    }

    RunSettings settings;
    settings.baud = options->baud;
    settings.confirmBoot = options->yes;
    settings.repeat = options->repeat;
    settings.repeatCount = options->repeatCount;
    const auto image = checkImageFirst(*options, settings.imageBytes, error);
    if (!image) {
        std::cerr << "quillet-cli: " << error << '\n';
        return kExitBadArguments;
    }
    settings.image = *image;

    LogFile log, report;
    if (!options->logFile.empty() && !log.open(options->logFile, error)) {
        std::cerr << "quillet-cli: " << error << '\n';
        return kExitBadArguments;
    }
    if (!options->reportFile.empty() && !report.open(options->reportFile, error)) {
        std::cerr << "quillet-cli: " << error << '\n';
        return kExitBadArguments;
    }
    Console console(options->ports, log, report, canDrawProgress(stderr));
    // The header: a log file that cannot take it is found out before any port is opened.
    console.runLine(std::string("version ") + QUILLET_VERSION + "; command line: " +
                    quotedCommandLine(options->commandLine) + "; image: " + image->path + ", " +
                    std::to_string(image->size) + " bytes, SHA-256 " + image->sha256);
    if (console.fileFailed()) return kExitBadArguments;

    Run run(*options, console, std::move(settings));
    const int status = run.run();
    notifyRunEnded();
    return status;
}
