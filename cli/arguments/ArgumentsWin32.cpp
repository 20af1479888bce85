#include <windows.h>
// after windows.h
#include <shellapi.h>

#include <cstdlib>

#include "cli/arguments/Arguments.h"
#include "protocol/WidePath.h"

namespace quillet::cli {

namespace {

UINT consoleOutputCp = 0;

void restoreConsoleOutputCp() {
    if (consoleOutputCp != 0) SetConsoleOutputCP(consoleOutputCp);
}

}  // namespace

std::vector<std::string> utf8Arguments(int argc, char** argv) {
    // Output is UTF-8 (file names, device texts): a console shows it as such,
    // and gets its own code page back at the end.
    consoleOutputCp = GetConsoleOutputCP();
    if (consoleOutputCp != 0 && consoleOutputCp != CP_UTF8 && SetConsoleOutputCP(CP_UTF8))
        std::atexit(restoreConsoleOutputCp);
    else
        consoleOutputCp = 0;

    int n = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &n);
    if (!wide) return std::vector<std::string>(argv, argv + argc);
    std::vector<std::string> args;
    for (int i = 0; i < n; ++i) args.push_back(protocol::utf8FromWide(wide[i]));
    LocalFree(wide);
    return args;
}

}  // namespace quillet::cli
