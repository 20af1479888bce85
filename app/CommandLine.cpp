#include "app/CommandLine.h"

#include <cstdio>
#include <cstring>

#ifndef QUILLET_VERSION
#define QUILLET_VERSION "unknown"
#endif

namespace quillet::app {

namespace {

constexpr const char* kHelp =
    "Usage: quillet [--version | --help]\n"
    "\n"
    "Opens the window that uploads an update image (.cry) into a device through\n"
    "its serial bootloader: pick a port and a speed, press Upload SW, power the\n"
    "device on. Without options the window opens; it needs a desktop (X11 or\n"
    "Wayland).\n"
    "\n"
    "  --version  print the version and exit\n"
    "  --help     print this help and exit\n"
    "\n"
    "Settings: $XDG_CONFIG_HOME/quillet/settings.ini (default\n"
    "~/.config/quillet/settings.ini). Simulated ports: $QUILLET_PORT_DIR.\n"
    "SIGTERM, SIGHUP, Ctrl-C and Ctrl-\\ close the window as its close button\n"
    "does: a running upload ends first. See quillet(1); quillet-cli(1) uploads without a window.\n";

}  // namespace

const char* programVersion() {
    return "quillet " QUILLET_VERSION;
}

std::optional<int> answerCommandLine(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("%s\n", programVersion());
            return std::fflush(stdout) == 0 ? 0 : 1;
        }
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kHelp, stdout);
            return std::fflush(stdout) == 0 ? 0 : 1;
        }
    }
    return std::nullopt;
}

}  // namespace quillet::app
