/*
 * Implements the Windows half of SystemChannel as a nested Platform object that owns the port
 * handle, the settings found at open and the reason for the last failed open. createcom closes any
 * earlier port, opens the path with no sharing, saves the DCB and timeouts, then applies the line
 * format, buffer sizes, open-time timeouts and event mask. A failing step records a class and text
 * through fail and returns false. comtimeouts switches reads to their normal timeout, get and
 * writeOnce do blocking transfers, and closecom, also run by Platform's destructor, puts the saved
 * settings back before closing.
 */
#include "serial/Win32Channel.h"

#include <optional>

namespace quillet::serial {

namespace {

// Maps a Win32 error to NoSuchPort, InUse or Other; unlisted codes, 0 among them, give Other.
OpenFailure classify(DWORD err) {
    switch (err) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
        case ERROR_BAD_PATHNAME:
        case ERROR_BAD_UNIT:
        case ERROR_DEV_NOT_EXIST:
            return OpenFailure::NoSuchPort;
        // An open COM port refuses a second open with access denied.
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_BUSY:
            return OpenFailure::InUse;
        default:
            return OpenFailure::Other;
    }
}

// The read limit is an inter-byte gap plus a fixed total with no per-byte part; writes get
// kWritePerByteMs per byte plus kWriteConstantMs.
bool applyTimeouts(HANDLE h, DWORD interval, DWORD readConstant) {
    COMMTIMEOUTS t{};
    t.ReadIntervalTimeout = interval;
    t.ReadTotalTimeoutMultiplier = 0;
    t.ReadTotalTimeoutConstant = readConstant;
    t.WriteTotalTimeoutMultiplier = kWritePerByteMs;
    t.WriteTotalTimeoutConstant = kWriteConstantMs;
    return SetCommTimeouts(h, &t) != 0;
}

}  // namespace

std::string systemMessage(DWORD err) {
    char* text = nullptr;
    const DWORD n = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, err, 0, reinterpret_cast<LPSTR>(&text), 0, nullptr);
    // Without a formatted message the text becomes "system error" and the number, e.g. "system
    // error 87".
    std::string out = n && text ? std::string(text, n) : "system error " + std::to_string(err);
    if (text) LocalFree(text);
    // The cut of trailing CR, LF and spaces lets the message follow a colon on one line.
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' '))
        out.pop_back();
    return out;
}

// This platform's half of the channel.
struct SystemChannel::Platform {
    // Destroying the Platform restores and closes any open port.
    ~Platform() { closecom(); }
    bool createcom(const std::string& path, uint32_t baud, uint8_t parity, uint8_t dataBits,
                   uint8_t stopBits);
    bool comtimeouts(uint32_t readConstantMs);
    int get(uint8_t* buf, int count);
    uint32_t writeOnce(const uint8_t* data, uint32_t n);
    bool closecom();
    void clearRts();
    void setDtr();
    void purge();
    // Gives the raw handle, INVALID_HANDLE_VALUE while closed.
    PortHandle port() const { return handle_; }

    bool isOpen() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
    // Records why an open failed and returns false, so createcom can return its result directly.
    bool fail(const char* step, DWORD err);

    HANDLE handle_ = INVALID_HANDLE_VALUE;
    // The port's settings and timeouts as they were before it was opened
    // here: put back when it is closed, as on POSIX.
    std::optional<DCB> savedState_;
    std::optional<COMMTIMEOUTS> savedTimeouts_;
    // Stays None until a step of createcom fails; each createcom clears both fields first, so they
    // describe only the latest attempt.
    OpenFailure openFailure_ = OpenFailure::None;
    std::string openFailureText_;
};

#include "serial/SystemChannelCalls.inc"

bool SystemChannel::Platform::fail(const char* step, DWORD err) {
    openFailure_ = classify(err);
    // The text names the step before the system's message, e.g. "Error: SetCommState: " followed
    // by the message.
    openFailureText_ = std::string(step) + ": " + systemMessage(err);
    return false;
}

bool SystemChannel::Platform::createcom(const std::string& path, uint32_t baud, uint8_t parity,
                                        uint8_t dataBits, uint8_t stopBits) {
    closecom();
    openFailure_ = OpenFailure::None;
    openFailureText_.clear();

    handle_ = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                          nullptr);
    if (!isOpen()) return fail("Error: CreateFile", GetLastError());

    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(handle_, &dcb)) return fail("Error: GetCommState", GetLastError());
    // savedState_ is set only once GetCommState has succeeded and savedTimeouts_ only when the
    // timeouts could be read; closecom restores just what is present.
    savedState_ = dcb;
    if (COMMTIMEOUTS before{}; GetCommTimeouts(handle_, &before)) savedTimeouts_ = before;
    // Other DCB fields, flow control among them, keep the driver's values; parity and stop bits
    // must already be DCB codes.
    dcb.XonLim = 1024;
    dcb.XoffLim = 1024;
    dcb.BaudRate = baud;
    dcb.Parity = parity;
    dcb.ByteSize = dataBits;
    dcb.StopBits = stopBits;
    if (!SetCommState(handle_, &dcb)) return fail("Error: SetCommState", GetLastError());

    if (!SetupComm(handle_, 4096, 4096)) return fail("Error: SetupComm", GetLastError());
    // These open-time timeouts hold until comtimeouts replaces them.
    if (!applyTimeouts(handle_, kOpenReadIntervalMs, kOpenReadConstantMs))
        return fail("Error: SetCommTimeouts", GetLastError());
    if (!SetCommMask(handle_, EV_TXEMPTY)) return fail("Error: SetCommMask", GetLastError());
    return true;
}

bool SystemChannel::Platform::comtimeouts(uint32_t readConstantMs) {
    return isOpen() && applyTimeouts(handle_, kReadIntervalMs, readConstantMs);
}

int SystemChannel::Platform::get(uint8_t* buf, int count) {
    if (!isOpen() || count <= 0) return 0;
    DWORD got = 0;
    // Returns the count ReadFile reports, 0 when the read timeouts ran out with nothing received.
    ReadFile(handle_, buf, static_cast<DWORD>(count), &got, nullptr);
    return static_cast<int>(got);
}

uint32_t SystemChannel::Platform::writeOnce(const uint8_t* data, uint32_t n) {
    if (!isOpen() || n == 0) return 0;
    DWORD written = 0;
    // Can return less than n when the write timeout ends the call.
    WriteFile(handle_, data, n, &written, nullptr);
    return written;
}

bool SystemChannel::Platform::closecom() {
    if (isOpen()) {
        // Timeouts are put back before the line settings.
        if (savedTimeouts_) SetCommTimeouts(handle_, &*savedTimeouts_);
        if (savedState_) SetCommState(handle_, &*savedState_);
        CloseHandle(handle_);
    }
    // Cleared even when nothing was open, so a second close, or the destructor after a close, does
    // nothing.
    handle_ = INVALID_HANDLE_VALUE;
    savedState_.reset();
    savedTimeouts_.reset();
    return true;
}

// Line control fails harmlessly on ports without modem lines; nobody looks.
void SystemChannel::Platform::clearRts() {
    if (isOpen()) EscapeCommFunction(handle_, CLRRTS);
}

void SystemChannel::Platform::setDtr() {
    if (isOpen()) EscapeCommFunction(handle_, SETDTR);
}

void SystemChannel::Platform::purge() {
    // Drops queued bytes in both directions without waiting for output to drain.
    if (isOpen()) PurgeComm(handle_, PURGE_TXCLEAR | PURGE_RXCLEAR);
}

}  // namespace quillet::serial
