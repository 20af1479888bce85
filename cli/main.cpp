#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>

#include "cli/arguments/Arguments.h"
#include "cli/arguments/CommandLine.h"
#include "cli/arguments/Help.h"
#include "cli/arguments/ImageCheck.h"
#include "cli/arguments/Options.h"
#include "cli/arguments/SamePort.h"
#include "cli/outputs/Console.h"
#include "cli/outputs/Database.h"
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

using namespace quillet;
using namespace quillet::cli;

int main(int argc, char** argv) {
    // The arguments in UTF-8 (on Windows from the wide command line).
    std::vector<std::string> args = utf8Arguments(argc, argv);
    const std::vector<std::string> commandLine = args;
    std::string error;
    std::vector<char*> cArgs;
    for (auto& a : args) cArgs.push_back(a.data());
    auto options = parseOptions(static_cast<int>(cArgs.size()), cArgs.data(), error);
    if (!options) {
        std::cerr << "quillet-cli: " << oneLine(error) << "\n"
                  << usageLine() << "Try quillet-cli --help.\n";
        return kExitBadArguments;
    }
    options->commandLine = commandLine;
    const DatabaseOptions& dbOptions = options->records;
    if (dbOptions.history || dbOptions.sync) return runRecordsCommand(dbOptions);
    if (options->help) {
        std::cout << helpText() << databaseHelpText();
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
    std::unique_ptr<Database> database;
    if (!dbOptions.off) {
        database = Database::open(dbOptions, error);
        if (!database) {
            // The store's own words, then what the operator can do about them.
            std::cerr << "quillet-cli: the station's database cannot be used: " << error
                      << "\nquillet-cli: choose another with --db PATH, or run with --no-db to "
                         "keep no station records (a --report file still takes them)\n";
            return kExitBadArguments;
        }
    }
    settings.database = database.get();
    Console console(options->ports, log, report, canDrawProgress(stderr));
    if (database)
        database->setMessages([&console](const std::string& text) { console.message(text); });
    // The header: a log file that cannot take it is found out before any port is opened.
    console.runLine(std::string("version ") + QUILLET_VERSION + "; command line: " +
                        quotedCommandLine(options->commandLine) + "; image: " + image->path + ", " +
                        std::to_string(image->size) + " bytes, SHA-256 " + image->sha256,
                    kNativeQuoteStyle == QuoteStyle::Cmd);
    if (console.fileFailed()) {
        console.flush();
        return kExitBadArguments;
    }

    Run run(*options, console, settings);
    int status = run.run();
    if (database) {
        database->finish();
        // Records missing from the database: the run's records are not complete.
        if (database->failed()) status = kExitNotRecorded;
        console.flush();  // what the last sending said
    }
    notifyRunEnded();
    return status;
}
