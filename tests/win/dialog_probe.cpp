// A bare Win32 window that opens the system's file dialog, for telling
// whether the keyboard comes back to a window after that dialog closes with
// nothing of Qt (or of Quillet) in between. A test helper, not shipped.
//   quillet-dialog-probe.exe LOG [ifd|ofn] [owner|noowner] [disabled] [fg]
// The window is captioned "Focus Probe"; the key O in it opens the dialog
// ("Probe Open"): ifd IFileOpenDialog, as Qt's native file dialog on Windows;
// ofn GetOpenFileNameW. With "noowner" the dialog gets no owner window; with
// "disabled" the window is disabled meanwhile as Qt blocks its windows under
// a modal dialog (the style bit set, cleared after the dialog returned); with
// "fg" the window calls SetForegroundWindow on itself once the dialog has
// returned. Every key the window gets and, after the dialog, the foreground,
// active and focus windows (and again 1 s later) are appended to LOG as lines:
//   key VK
//   dialog RESULT foreground=main|none|other active=... focus=... [later]
#ifndef UNICODE
#define UNICODE
#endif
#ifndef _UNICODE
#define _UNICODE
#endif
#include <windows.h>
// after windows.h
#include <commdlg.h>
#include <shobjidl.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

FILE* logFile = nullptr;
HWND mainWindow = nullptr;
bool useIfd = true;
bool withOwner = true;
bool foregroundAfter = false;
bool disabledMeanwhile = false;

// As a toolkit blocks its windows under a modal dialog: the style bit set
// directly (not EnableWindow), cleared only once the dialog has returned.
void setDisabledStyle(HWND w, bool disabled) {
    const LONG_PTR style = GetWindowLongPtrW(w, GWL_STYLE);
    SetWindowLongPtrW(w, GWL_STYLE, disabled ? (style | WS_DISABLED) : (style & ~WS_DISABLED));
}

void say(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    std::vfprintf(logFile, fmt, args);
    va_end(args);
    std::fputc('\n', logFile);
    std::fflush(logFile);
}

const char* which(HWND w) {
    if (!w) return "none";
    if (w == mainWindow) return "main";
    return "other";
}

void tellWindows(const char* when) {
    say("%s foreground=%s active=%s focus=%s", when, which(GetForegroundWindow()),
        which(GetActiveWindow()), which(GetFocus()));
}

bool openWithIfd(HWND owner) {
    IFileOpenDialog* dialog = nullptr;
    if (FAILED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IFileOpenDialog, reinterpret_cast<void**>(&dialog)))) {
        say("dialog cannot-create");
        return false;
    }
    dialog->SetTitle(L"Probe Open");
    const HRESULT shown = dialog->Show(owner);
    dialog->Release();
    return SUCCEEDED(shown);
}

bool openWithOfn(HWND owner) {
    wchar_t file[MAX_PATH] = L"*.cry";
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = owner;
    ofn.lpstrFilter = L"*.cry\0*.cry\0*.*\0*\0";
    ofn.lpstrFile = file;
    ofn.nMaxFile = MAX_PATH;
    ofn.lpstrTitle = L"Probe Open";
    ofn.Flags = OFN_EXPLORER | OFN_NOCHANGEDIR;
    return GetOpenFileNameW(&ofn) != 0;
}

LRESULT CALLBACK windowProc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_KEYDOWN:
            say("key %u", static_cast<unsigned>(wp));
            if (wp == 'O') {
                const HWND owner = withOwner ? w : nullptr;
                if (disabledMeanwhile) setDisabledStyle(w, true);
                const bool chosen = useIfd ? openWithIfd(owner) : openWithOfn(owner);
                if (disabledMeanwhile) {
                    MSG pending;  // what a toolkit does next: its queue looked at
                    PeekMessageW(&pending, nullptr, WM_MOUSEMOVE, WM_MOUSEMOVE, PM_NOREMOVE);
                    setDisabledStyle(w, false);
                }
                if (foregroundAfter) SetForegroundWindow(w);
                tellWindows(chosen ? "dialog chosen" : "dialog cancelled");
                SetTimer(w, 1, 1000, nullptr);
            } else if (wp == 'Q') {
                DestroyWindow(w);
            }
            return 0;
        case WM_TIMER:
            KillTimer(w, 1);
            tellWindows("dialog later");
            return 0;
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
    }
    return DefWindowProcW(w, msg, wp, lp);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    logFile = std::fopen(argv[1], "a");
    if (!logFile) return 2;
    for (int i = 2; i < argc; ++i) {
        if (!std::strcmp(argv[i], "ofn")) useIfd = false;
        if (!std::strcmp(argv[i], "noowner")) withOwner = false;
        if (!std::strcmp(argv[i], "fg")) foregroundAfter = true;
        if (!std::strcmp(argv[i], "disabled")) disabledMeanwhile = true;
    }
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    const HINSTANCE self = GetModuleHandleW(nullptr);
    WNDCLASSW wc{};
    wc.lpfnWndProc = windowProc;
    wc.hInstance = self;
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = L"QuilletFocusProbe";
    RegisterClassW(&wc);
    mainWindow = CreateWindowExW(0, wc.lpszClassName, L"Focus Probe",
                                 WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, 100, 100,
                                 300, 200, nullptr, nullptr, self, nullptr);
    ShowWindow(mainWindow, SW_SHOWNORMAL);
    UpdateWindow(mainWindow);
    say("started");
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    CoUninitialize();
    say("ended");
    return 0;
}
