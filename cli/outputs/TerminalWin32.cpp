#include <io.h>
#include <windows.h>

#include "cli/outputs/Terminal.h"

#ifndef ENABLE_VIRTUAL_TERMINAL_PROCESSING
#define ENABLE_VIRTUAL_TERMINAL_PROCESSING 0x0004
#endif

namespace quillet::cli {

namespace {

HANDLE handleOf(std::FILE* f) {
    return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(f)));
}

}  // namespace

bool canDrawProgress(std::FILE* f) {
    // GetConsoleMode fails on files and pipes, and on NUL (which _isatty takes for a terminal).
    const HANDLE h = handleOf(f);
    DWORD mode = 0;
    if (h == INVALID_HANDLE_VALUE || !GetConsoleMode(h, &mode)) return false;
    if (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) return true;
    return SetConsoleMode(h, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

int terminalWidth(std::FILE* f) {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (GetConsoleScreenBufferInfo(handleOf(f), &info)) {
        const int width = info.srWindow.Right - info.srWindow.Left + 1;
        if (width > 0) return width;
    }
    return 80;
}

// _fstat gives no file identity on Windows (st_ino is always 0): two disk
// files are told apart by volume and file index. Two consoles are the one
// console of the process; pipes are told by nothing better than the handle.
bool sameOutput(std::FILE* a, std::FILE* b) {
    const HANDLE ha = handleOf(a), hb = handleOf(b);
    if (ha == INVALID_HANDLE_VALUE || hb == INVALID_HANDLE_VALUE) return false;
    if (ha == hb) return true;
    DWORD mode = 0;
    if (GetConsoleMode(ha, &mode) && GetConsoleMode(hb, &mode)) return true;
    if (GetFileType(ha) != FILE_TYPE_DISK || GetFileType(hb) != FILE_TYPE_DISK) return false;
    BY_HANDLE_FILE_INFORMATION ia{}, ib{};
    if (!GetFileInformationByHandle(ha, &ia) || !GetFileInformationByHandle(hb, &ib)) return false;
    return ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber &&
           ia.nFileIndexHigh == ib.nFileIndexHigh && ia.nFileIndexLow == ib.nFileIndexLow;
}

}  // namespace quillet::cli
