#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <thread>

#include "cli/Console.h"
#include "cli/Help.h"
#include "cli/Options.h"
#include "cli/PortRunner.h"
#include "cli/StopSignal.h"
#include "cli/Summary.h"
#include "cli/Terminal.h"
#include "serial/PortList.h"
#include "serial/PortPath.h"

namespace {

using namespace quillet;
using namespace quillet::cli;

// Waits for the runners to end, handling Ctrl-C meanwhile: the first stops
// after the uploads under way, the second exits at once.
void superviseUntilDone(Console& console, std::vector<std::unique_ptr<PortRunner>>& runners,
                        std::atomic<bool>& stop) {
    StopEvents seen;
    int handled = 0;
    while (static_cast<size_t>(seen.runnersDone) < runners.size()) {
        seen = waitForStopEvents(seen);
        const int signals = seen.signals;
        if (signals == handled) continue;
        handled = signals;
        bool boot = false;
        bool busy = false;
        for (const auto& r : runners) {
            boot = boot || r->inBootUpdate();
            busy = busy || r->uploading();
        }
        if (signals >= 2 && busy) {
            console.message(boot ? "stopped at once, in the middle of a boot update."
                                 : "stopped at once, in the middle of an upload.");
            std::_Exit(kExitFailed);
        }
        stop = true;
        if (boot) {
            console.message(
                "WARNING: a boot update is running; stopping it now may damage the device for "
                "good. It will finish, then the program stops. Press Ctrl-C again to stop at "
                "once anyway.");
        } else if (busy) {
            console.message(
                "stopping after the upload under way; press Ctrl-C again to stop at once.");
        }
    }
}

int runUploads(const Options& options, LogFile& log) {
    Console console(options.ports, log, canDrawProgress(stderr));
    std::atomic<bool> stop{false};
    if (!installStopSignals()) {
        console.message("cannot set up the signal handling");
        return kExitFailed;
    }
    const RunSettings settings{.baud = options.baud,
                               .file = options.file,
                               .confirmBoot = options.yes,
                               .repeat = options.repeat,
                               .repeatCount = options.repeatCount};
    std::vector<std::unique_ptr<PortRunner>> runners;
    for (size_t i = 0; i < options.ports.size(); ++i)
        runners.push_back(
            std::make_unique<PortRunner>(console, i, options.ports[i], settings, stop));

    // The upload threads never see the signals: their reads and sleeps run undisturbed.
    blockStopSignals();
    std::vector<std::thread> threads;
    for (auto& runner : runners) {
        threads.emplace_back([&runner] {
            runner->run();
            notifyRunnerDone();
        });
    }
    unblockStopSignals();
    superviseUntilDone(console, runners, stop);
    for (auto& t : threads) t.join();

    console.endProgress();
    std::vector<UploadRow> rows;
    for (const auto& r : runners) rows.insert(rows.end(), r->rows().begin(), r->rows().end());
    if (options.ports.size() > 1 || options.repeat) {
        const std::string table = summaryTable(rows);
        std::fwrite(table.data(), 1, table.size(), stderr);
    }
    return exitStatus(rows);
}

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
    if (options->listPorts) {
        for (const auto& port : serial::listPorts()) std::cout << port << '\n';
        if (const std::string problem = serial::portFolderProblem(); !problem.empty())
            std::cerr << "quillet-cli: " << problem << '\n';
        return kExitFinished;
    }
    LogFile log;
    if (!options->logFile.empty() && !log.open(options->logFile, error)) {
        std::cerr << "quillet-cli: " << error << '\n';
        return kExitBadArguments;
    }
    return runUploads(*options, log);
}
