/*
 * Reads the window's command line in two stages. answerCommandLine scans the raw argv before the
 * toolkit starts: it answers --version and --help, and refuses unknown two-dash options.
 * readArguments then sorts what the toolkit left into station options and at most one image file,
 * passing the remainder to refuseArguments. Each function returns an exit status (0, or 1 when
 * output fails, for answers; 2 for refusals; 3 for no desktop) or nothing when the window should
 * open. useStartingConsole runs before any message, so on Windows the text can reach the starting
 * prompt.
 */
#include "app/CommandLine.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// The options, the same on every system.
#define QUILLET_OPTIONS_HELP \
    "  --station  open the station instead: many boards at once, one tile a\n" \
    "             port, each slot waiting for its next board by itself\n" \
    "  --port P   a slot of the station (repeat for more); without: as left\n" \
    "  --file F   the station's image; without: as left\n" \
    "  --start    arm the station at once\n" \
    "  --version  print the version and exit\n" \
    "  --help     print this help and exit\n"

#ifdef _WIN32
#include <windows.h>
#endif

#ifndef QUILLET_VERSION
// With no version defined by the build, programVersion() yields "quillet unknown".
#define QUILLET_VERSION "unknown"
#endif

namespace quillet::app {

namespace {

#ifdef _WIN32
constexpr const char* kHelp =
    "Usage: quillet [FILE.cry] | --station [--port P]... [--file IMAGE] [--start]\n"
    "       | --version | --help\n"
    "\n"
    "Opens the window that uploads an update image (.cry) into a device through\n"
    "its serial bootloader: pick a COM port and a speed, press Upload SW, power the\n"
    "device on. FILE.cry (a double-clicked .cry file) is the image of the first\n"
    "upload, still started with Upload SW; a .cry dropped onto the window is\n"
    "uploaded too.\n"
    "\n"
    QUILLET_OPTIONS_HELP
    "\n"
    "Settings: the registry, HKEY_LOCAL_MACHINE\\SOFTWARE\\Torvane\\Quillet (for a\n"
    "normal user HKEY_CURRENT_USER\\SOFTWARE\\Torvane\\Quillet). Closing the window\n"
    "during an upload lets the upload end first. quillet-cli.exe uploads without a\n"
    "window (quillet-cli --help).\n";
#else
constexpr const char* kHelp =
    "Usage: quillet [FILE.cry] | --station [--port P]... [--file IMAGE] [--start]\n"
    "       | --version | --help\n"
    "\n"
    "Opens the window that uploads an update image (.cry) into a device through\n"
    "its serial bootloader: pick a port and a speed, press Upload SW, power the\n"
    "device on. FILE.cry is the image of the first upload (still started with\n"
    "Upload SW); a .cry dropped onto the window is uploaded too. The window needs\n"
    "a desktop (X11 or Wayland): without one quillet exits with status 3.\n"
    "\n"
    QUILLET_OPTIONS_HELP
    "\n"
    "Settings: $XDG_CONFIG_HOME/quillet/settings.ini (default\n"
    "~/.config/quillet/settings.ini). Simulated ports: $QUILLET_PORT_DIR.\n"
    "SIGTERM, SIGHUP, Ctrl-C and Ctrl-\\ close the window as its close button\n"
    "does: a running upload ends first. See quillet(1); quillet-cli(1) uploads without a window.\n";
#endif

// A program for the desktop has no console of its own on Windows: an answer
// goes to the console of the command prompt that started it (if any), unless
// standard output already leads somewhere (a file, a pipe).
void useStartingConsole() {
#ifdef _WIN32
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    // An output handle of a known type (file, pipe or console) is kept as it is; only a missing or
    // unknown one is redirected to the parent's console.
    if (out != nullptr && out != INVALID_HANDLE_VALUE && GetFileType(out) != FILE_TYPE_UNKNOWN)
        return;
    // When the parent has no console to attach to, nothing is reopened and the output goes
    // nowhere.
    if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;
    // Reopening stdout and stderr onto the attached console is what lets printf and fprintf reach
    // it.
    std::freopen("CONOUT$", "w", stdout);
    std::freopen("CONOUT$", "w", stderr);
#endif
}

// The station's options (their values come as the next argument or after "=").
bool stationOption(const char* arg) {
    for (const char* name : {"--station", "--start", "--port", "--file"}) {
        const size_t n = std::strlen(name);
        // The name must be followed by the end of the argument or '=': "--port" and "--port=COM3"
        // match, "--portal" does not.
        if (std::strncmp(arg, name, n) == 0 && (arg[n] == 0 || arg[n] == '=')) return true;
    }
    return false;
}

}  // namespace

const char* programVersion() {
    return "quillet " QUILLET_VERSION;
}

std::optional<int> answerCommandLine(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        // The console is attached before this argument can print anything.
        if (argv[i][0] == '-') useStartingConsole();
        // The toolkit's own options begin with one dash; ours with two.
        if (std::strncmp(argv[i], "--", 2) == 0 && std::strcmp(argv[i], "--version") != 0 &&
            std::strcmp(argv[i], "--help") != 0 && !stationOption(argv[i])) {
            std::fprintf(stderr, "quillet: unknown option %s (see quillet --help)\n", argv[i]);
            return 2;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("%s\n", programVersion());
            // Status 1 when the buffered text could not be written out.
            return std::fflush(stdout) == 0 ? 0 : 1;
        }
        // "-h" is accepted as well, even though it has a single dash.
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kHelp, stdout);
            return std::fflush(stdout) == 0 ? 0 : 1;
        }
    }
    return std::nullopt;
}

std::optional<int> refuseArguments(const std::vector<std::string>& rest, std::string& file) {
    for (const std::string& arg : rest) {
        // The size check lets a lone "-" through as a file name rather than an option.
        if (arg.size() > 1 && arg[0] == '-') useStartingConsole();
        if (arg.size() > 1 && arg[0] == '-') {
            std::fprintf(stderr, "quillet: unknown option %s (see quillet --help)\n", arg.c_str());
            return 2;
        }
        // A non-empty `file` on entry counts as the one image already, so the first argument left
        // over is refused too.
        if (!file.empty()) {
            std::fprintf(stderr, "quillet: one image file at most (see quillet --help)\n");
            return 2;
        }
        file = arg;
    }
    return std::nullopt;
}

std::optional<int> readArguments(const std::vector<std::string>& rest, std::string& file,
                                 StationArguments& station) {
    std::vector<std::string> others;
    // Set by --start, --port or --file; checked against --station only after the loop, so "--port
    // X --station" is accepted.
    bool stationOnly = false;  // an option that only the station takes
    for (size_t i = 0; i < rest.size(); ++i) {
        const std::string& arg = rest[i];
        if (arg == "--station") {
            station.station = true;
            continue;
        }
        if (arg == "--start") {
            station.start = stationOnly = true;
            continue;
        }
        bool taken = false;
        for (const std::string name : {"--port", "--file"}) {
            std::string value;
            if (arg == name) {
                // A trailing "--port" or "--file" with nothing after it is refused rather than
                // ignored.
                if (i + 1 >= rest.size()) {
                    useStartingConsole();
                    std::fprintf(stderr, "quillet: %s needs a value (see quillet --help)\n",
                                 name.c_str());
                    return 2;
                }
                // Consumes the next argument, so "--port COM3" does not leave COM3 behind as a
                // file name.
                value = rest[++i];
            } else if (arg.rfind(name + "=", 0) == 0) {
                // "--file=a.cry" gives "a.cry"; "--port=" gives an empty port name.
                value = arg.substr(name.size() + 1);
            } else {
                continue;
            }
            taken = stationOnly = true;
            // Repeated --port values accumulate; for --file, the last one given wins.
            if (name == "--port") station.ports.push_back(value);
            else station.file = value;
        }
        // Anything not taken here, including unknown dashed options, is judged by refuseArguments.
        if (!taken) others.push_back(arg);
    }
    if (stationOnly && !station.station) {
        useStartingConsole();
        std::fprintf(stderr, "quillet: --port, --file and --start go with --station (see quillet --help)\n");
        return 2;
    }
    // More than 64 --port values are refused.
    if (station.ports.size() > 64) {
        useStartingConsole();
        std::fprintf(stderr, "quillet: 64 ports at most\n");
        return 2;
    }
    if (const std::optional<int> status = refuseArguments(others, file)) return status;
    // "--station a.cry" makes a.cry the station's image and clears `file`; "--station --file b.cry
    // a.cry" is refused with 2.
    if (station.station && !file.empty()) {
        // A file named alone is the station's image as well.
        if (!station.file.empty()) {
            std::fprintf(stderr, "quillet: one image file at most (see quillet --help)\n");
            return 2;
        }
        station.file = file;
        file.clear();
    }
    return std::nullopt;
}

#ifndef _WIN32
std::optional<int> refuseWithoutDesktop(int argc, char** argv) {
    const auto set = [](const char* name) {
        const char* v = std::getenv(name);
        return v && *v;
    };
    // An empty value counts as unset, so DISPLAY= does not let the window try to open.
    if (set("DISPLAY") || set("WAYLAND_DISPLAY") || set("QT_QPA_PLATFORM")) return std::nullopt;
    // Only a separate "-platform" argument counts, as the toolkit's own option.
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
