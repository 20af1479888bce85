#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>

#include "cli/Arguments.h"
#include "cli/CommandLine.h"
#include "cli/Console.h"
#include "cli/Help.h"
#include "cli/Options.h"
#include "cli/PortRunner.h"
#include "cli/Report.h"
#include "cli/Run.h"
#include "cli/Sha256.h"
#include "cli/StopSignal.h"
#include "cli/Summary.h"
#include "cli/Terminal.h"
#include "protocol/ImageFile.h"
#include "protocol/UploadError.h"
#include "serial/PortList.h"
#include "serial/PortPath.h"

namespace {

using namespace quillet;
using namespace quillet::cli;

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

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args = utf8Arguments(argc, argv);
    std::vector<char*> argp;
    for (std::string& arg : args) argp.push_back(arg.data());
    argp.push_back(nullptr);
    std::string error;
    const auto options = parseOptions(static_cast<int>(args.size()), argp.data(), error);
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
                        std::to_string(image->size) + " bytes, SHA-256 " + image->sha256,
                    kNativeQuoteStyle == QuoteStyle::Cmd);
    if (console.fileFailed()) return kExitBadArguments;

    Run run(*options, console, settings);
    const int status = run.run();
    notifyRunEnded();
    return status;
}
