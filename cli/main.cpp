#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>

#include "cli/arguments/Arguments.h"
#include "cli/arguments/Help.h"
#include "cli/arguments/ImageCheck.h"
#include "cli/arguments/Options.h"
#include "cli/arguments/QuotedCommandLine.h"
#include "cli/arguments/SamePort.h"
#include "cli/outputs/Console.h"
#include "cli/outputs/PortTable.h"
#include "cli/outputs/RecordsCommand.h"
#include "cli/outputs/ReportLine.h"
#include "cli/outputs/Summary.h"
#include "cli/outputs/Terminal.h"
#include "cli/run/Run.h"
#include "cli/run/StopSignal.h"
#include "protocol/UploadError.h"
#include "records/MaskedUrl.h"
#include "records/OneLine.h"
#include "serial/PortFacts.h"
#include "serial/PortList.h"
#include "serial/PortPath.h"
#ifdef QUILLET_HAVE_WEB
#include "records/Station.h"
#include "web/Access.h"
#include "web/WebServer.h"
#endif

using namespace quillet;
using namespace quillet::cli;
using quillet::records::oneLine;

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
    // A server's password is written nowhere, the log's header included.
    options->commandLine = commandLine;
    for (auto& a : options->commandLine) a = records::maskedUrl(a);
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
        const auto ports = serial::listPortFacts();
        std::cout << (dbOptions.format == "json" ? portJson(ports) : portTable(ports));
        if (const std::string problem = serial::portFolderProblem(); !problem.empty())
            std::cerr << "quillet-cli: " << problem << '\n';
        return kExitFinished;
    }
    if (!installStopSignals()) {
        std::cerr << "quillet-cli: cannot set up the signal handling\n";
        return kExitFailed;
    }

    // The station's page: its address and token are checked before anything is opened.
#ifdef QUILLET_HAVE_WEB
    std::optional<web::ListenAddress> serveAt;
    std::string serveToken;
    if (!options->serve.empty()) {
        serveAt = web::parseListenAddress(options->serve, error);
        std::optional<std::string> token;
        if (serveAt && !options->serveToken.empty())
            token = web::readTokenFile(options->serveToken, error);
        if (!serveAt || (!options->serveToken.empty() && !token)) {
            std::cerr << "quillet-cli: " << oneLine(error) << '\n';
            return kExitBadArguments;
        }
        serveToken = token.value_or("");
        if (!web::isLoopback(serveAt->host) && serveToken.empty()) {
            std::cerr << "quillet-cli: --serve " << oneLine(options->serve)
                      << ": any address but loopback needs a token (--serve-token FILE)\n";
            return kExitBadArguments;
        }
    }
#else
    if (!options->serve.empty()) {
        std::cerr << "quillet-cli: --serve: this build serves no page (the Windows build has no "
                     "web server; run the station's page from a Linux station)\n";
        return kExitBadArguments;
    }
#endif

    RunSettings settings;
    settings.baud = static_cast<uint32_t>(std::stoul(options->baud));  // one of the rates
    settings.confirmBoot = options->yes;
    settings.repeat = options->repeat;
    settings.repeatCount = options->repeatCount;
    const auto image = checkImageFirst(options->file, options->yes, settings.imageBytes, error);
    if (!image) {
        std::cerr << "quillet-cli: " << oneLine(error) << '\n';
        return kExitBadArguments;
    }
    settings.image = *image;
    // A port given by where it is plugged or by its adapter's serial number
    // must be there now; each upload looks it up again.
    std::vector<std::string> names;
    const auto facts = serial::listPortFacts();
    for (const std::string& port : options->ports) {
        const serial::PortMatch match = serial::resolvePort(port, facts);
        if (match.name.empty()) {
            std::cerr << "quillet-cli: --port " << oneLine(port) << ": " << match.error << ".\n";
            return kExitBadArguments;
        }
        names.push_back(match.name);
    }
    // Two engines on one device would each find it taken by "another program".
    if (const std::string twice = sameDeviceTwice(names); !twice.empty()) {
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
    std::unique_ptr<station::BoardLog> database;
    if (!dbOptions.off) {
        station::BoardLogConfig config;
        config.url = dbOptions.url;
        config.station = dbOptions.station;
        config.operatorName = dbOptions.operatorName;
        config.program = programVersion();
        config.once = dbOptions.once;
        config.flagDuplicates = true;
        config.report = options->reportFile;
        database = station::BoardLog::open(config, error, [](const std::string& text) {
            std::cerr << "quillet-cli: " << oneLine(text) << '\n';
        });
        if (!database) {
            // The store's own words, then what the operator can do about them.
            std::cerr << "quillet-cli: the station's database cannot be used: " << error
                      << "\nquillet-cli: choose another with --db PATH, or run with --no-db to "
                         "keep no station records (a --report file still takes them)\n";
            return kExitBadArguments;
        }
    }
    settings.boardLog = database.get();
    Console console(options->ports, log, report, canDrawProgress(stderr));
    if (database && !options->reportFile.empty()) {
        // The boards of a run killed before it wrote their lines go in now.
        const auto lines = linesMissingFrom(options->reportFile, database->unreported());
        for (const auto& line : lines) console.record(line);
        if (!lines.empty())
            console.message(std::to_string(lines.size()) +
                            (lines.size() == 1 ? " board" : " boards") +
                            " of a run that stopped without ending added to " +
                            oneLine(options->reportFile) + " from the station's records.");
    }
    if (database) {
        database->setMessages([&console](const std::string& text) { console.message(text); });
        // What a killed run left, said: let go.
        console.flush();
        database->letGo();
    }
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
#ifdef QUILLET_HAVE_WEB
    web::WebServer server;
    if (serveAt) {
        web::WebConfig config;
        config.host = serveAt->host;
        config.port = serveAt->port;
        config.token = serveToken;
        config.station = dbOptions.station.empty() ? records::hostName() : dbOptions.station;
        config.storeUrl = dbOptions.url;
        config.records = !dbOptions.off;
        if (!server.start(config, *run.view(), error)) {
            console.message(error + ".");
            console.flush();
            return kExitBadArguments;
        }
        console.message("the station's page is at " + server.url());
    }
#endif
    int status = run.run();
#ifdef QUILLET_HAVE_WEB
    server.stop();
#endif
    if (database) {
        // The last records go within a few seconds; after a Ctrl-C or SIGTERM
        // (during the run or now) they wait at the station instead, at once.
        database->finish([] {
            const StopEvents now = waitForStopEvents({}, std::chrono::milliseconds(0));
            return now.interrupts + now.hangups > 0;
        });
        // Records missing from the database: the run's records are not complete.
        if (database->failed()) status = kExitNotRecorded;
        console.flush();  // what the last sending said
    }
    notifyRunEnded();
    return status;
}
