#include "cli/Options.h"

#include <algorithm>

namespace quillet::cli {

const std::vector<std::string> kSpeeds = {"115200", "256000", "921600", "4000000"};

std::string usage() {
    return "usage: quillet-cli --port PORT [--baud RATE] --file IMAGE [--yes]\n"
           "\n"
           "Uploads IMAGE (.cry) into the device on PORT through its serial bootloader.\n"
           "Power the device on after starting: the bootloader is caught as it starts.\n"
           "\n"
           "  --port PORT   port name (ttyUSB0, COM3) or device path\n"
           "  --baud RATE   115200, 256000, 921600 or 4000000 (default 4000000)\n"
           "  --file IMAGE  the update image\n"
           "  --yes         confirm a boot upgrade (without it a boot image is declined)\n"
           "  --help        this text\n"
           "\n"
           "Standard output carries the log lines. Exit status 0 when the upload finished.\n";
}

std::optional<Options> parseOptions(int argc, char** argv, std::string& error) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) {
                error = arg + " needs a value";
                return false;
            }
            out = argv[++i];
            return true;
        };
        if (arg == "--port") {
            if (!value(o.port)) return std::nullopt;
        } else if (arg == "--baud") {
            if (!value(o.baud)) return std::nullopt;
        } else if (arg == "--file") {
            if (!value(o.file)) return std::nullopt;
        } else if (arg == "--yes") {
            o.yes = true;
        } else if (arg == "--help" || arg == "-h") {
            o.help = true;
            return o;
        } else {
            error = "unknown argument: " + arg;
            return std::nullopt;
        }
    }
    if (o.port.empty()) {
        error = "--port is required";
        return std::nullopt;
    }
    if (o.file.empty()) {
        error = "--file is required";
        return std::nullopt;
    }
    if (std::find(kSpeeds.begin(), kSpeeds.end(), o.baud) == kSpeeds.end()) {
        error = "unsupported rate " + o.baud + " (115200, 256000, 921600 or 4000000)";
        return std::nullopt;
    }
    return o;
}

}  // namespace quillet::cli
