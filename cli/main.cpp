#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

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
#include "serial/PortList.h"

namespace {

using namespace quillet;
using namespace quillet::cli;

// Waits for the runners to end, handling Ctrl-C meanwhile: the first stops
// after the uploads under way, the second exits at once.
void superviseUntilDone(Console& console, std::vector<std::unique_ptr<PortRunner>>& runners,
                        std::atomic<bool>& stop, int doneFd) {
    size_t done = 0;
    int handled = 0;
    while (done < runners.size()) {
        pollfd fds[2] = {{stopSignalFd(), POLLIN, 0}, {doneFd, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) continue;
        if (fds[1].revents & POLLIN) {
            char buf[64];
            const ssize_t n = ::read(doneFd, buf, sizeof buf);
            if (n > 0) done += static_cast<size_t>(n);
        }
        if (!(fds[0].revents & POLLIN)) continue;
        const int signals = takeStopSignals();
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
    Console console(options.ports, log, ::isatty(STDERR_FILENO) == 1);
    std::atomic<bool> stop{false};
    int donePipe[2];
    if (!installStopSignals() || ::pipe2(donePipe, O_CLOEXEC) != 0) {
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
        threads.emplace_back([&runner, fd = donePipe[1]] {
            runner->run();
            const char byte = 1;
            [[maybe_unused]] const ssize_t w = ::write(fd, &byte, 1);
        });
    }
    unblockStopSignals();
    superviseUntilDone(console, runners, stop, donePipe[0]);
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
        return kExitFinished;
    }
    LogFile log;
    if (!options->logFile.empty() && !log.open(options->logFile, error)) {
        std::cerr << "quillet-cli: " << error << '\n';
        return kExitBadArguments;
    }
    return runUploads(*options, log);
}
