#include "app/CommandLine.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifndef QUILLET_VERSION
#define QUILLET_VERSION "unknown"
#endif

namespace quillet::app {

namespace {

constexpr const char* kHelp =
    "Usage: quillet [FILE.cry] | --version | --help\n"
    "\n"
    "Opens the window that uploads an update image (.cry) into a device through\n"
    "its serial bootloader: pick a port and a speed, press Upload SW, power the\n"
    "device on. FILE.cry is the image of the first upload (still started with\n"
    "Upload SW); a .cry dropped onto the window is uploaded too. The window needs\n"
    "a desktop (X11 or Wayland): without one quillet exits with status 3.\n"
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
        // The toolkit's own options begin with one dash; ours with two.
        if (std::strncmp(argv[i], "--", 2) == 0 && std::strcmp(argv[i], "--version") != 0 &&
            std::strcmp(argv[i], "--help") != 0) {
            std::fprintf(stderr, "quillet: unknown option %s (see quillet --help)\n", argv[i]);
            return 2;
        }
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

std::optional<int> refuseArguments(const std::vector<std::string>& rest, std::string& file) {
    for (const std::string& arg : rest) {
        if (arg.size() > 1 && arg[0] == '-') {
            std::fprintf(stderr, "quillet: unknown option %s (see quillet --help)\n", arg.c_str());
            return 2;
        }
        if (!file.empty()) {
            std::fprintf(stderr, "quillet: one image file at most (see quillet --help)\n");
            return 2;
        }
        file = arg;
    }
    return std::nullopt;
}

#ifndef _WIN32
std::optional<int> refuseWithoutDesktop(int argc, char** argv) {
    const auto set = [](const char* name) {
        const char* v = std::getenv(name);
        return v && *v;
    };
    if (set("DISPLAY") || set("WAYLAND_DISPLAY") || set("QT_QPA_PLATFORM")) return std::nullopt;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "-platform") == 0) return std::nullopt;
    std::fputs(
        "quillet: no desktop to open the window on (neither DISPLAY nor WAYLAND_DISPLAY is "
        "set); quillet-cli uploads without one\n",
        stderr);
    return 3;
}
#endif

}  // namespace quillet::app
