#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>

#include "cli/arguments/Help.h"
#include "cli/arguments/ImageCheck.h"
#include "cli/arguments/Options.h"
#include "cli/arguments/SamePort.h"
#include "cli/outputs/Console.h"
#include "cli/outputs/OneLine.h"
#include "cli/outputs/Report.h"
#include "cli/outputs/Summary.h"
#include "cli/outputs/Terminal.h"
#include "cli/run/PortRunner.h"
#include "cli/run/Run.h"
#include "cli/run/StopSignal.h"
#include "protocol/UploadError.h"
#include "serial/PortList.h"
#include "serial/PortPath.h"

namespace {

using namespace quillet;
using namespace quillet::cli;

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

}  // namespace

int main(int argc, char** argv) {
    std::string error;
    const auto options = parseOptions(argc, argv, error);
    if (!options) {
        std::cerr << "quillet-cli: " << oneLine(error) << "\n"
                  << usageLine() << "Try quillet-cli --help.\n";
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
        if (const std::string problem = serial::portFolderProblem(); !problem.empty())
            std::cerr << "quillet-cli: " << problem << '\n';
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
    const auto image = checkImageFirst(options->file, options->yes, settings.imageBytes, error);
    if (!image) {
        std::cerr << "quillet-cli: " << oneLine(error) << '\n';
        return kExitBadArguments;
    }
    settings.image = *image;
    // Two engines on one device would each find it taken by "another program".
    if (const std::string twice = sameDeviceTwice(options->ports); !twice.empty()) {
        std::cerr << "quillet-cli: " << oneLine(twice) << ": give each port once.\n";
        return kExitBadArguments;
    }

    LogFile log, report;
    if (!options->logFile.empty() && !log.open(options->logFile, error)) {
        std::cerr << "quillet-cli: " << oneLine(error) << '\n';
        return kExitBadArguments;
    }
    if (!options->reportFile.empty() && !report.open(options->reportFile, error)) {
        std::cerr << "quillet-cli: " << oneLine(error) << '\n';
        return kExitBadArguments;
    }
    Console console(options->ports, log, report, canDrawProgress(stderr));
    // The header: a log file that cannot take it is found out before any port is opened.
    console.runLine(std::string("version ") + QUILLET_VERSION + "; command line: " +
                    quotedCommandLine(options->commandLine) + "; image: " + image->path + ", " +
                    std::to_string(image->size) + " bytes, SHA-256 " + image->sha256);
    if (console.fileFailed()) return kExitBadArguments;

    Run run(*options, console, settings);
    const int status = run.run();
    notifyRunEnded();
    return status;
}
