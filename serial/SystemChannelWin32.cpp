/*
 * Opens, configures, reads, writes and closes a serial port through the Win32 communications
 * calls, with blocking I/O on the handle held in port_. createcom closes any earlier port and
 * opens the path with no sharing. It records the driver's DCB and timeouts in a Saved block, then
 * applies the requested line format, buffer sizes, open-time timeouts and an event mask; a failing
 * step returns an OpenResult classed by its Win32 error. comtimeouts later swaps in the read
 * timeout for normal traffic. closecom, also run by the destructor, writes the saved settings back
 * before closing the handle.
 */
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "serial/SystemChannel.h"

namespace quillet::serial {

namespace {

// Sorts a Win32 error code into three open-failure classes; any code not listed, 0 included, falls
// to Other.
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

// The text joins the step and the system's message, e.g. "Error: CreateFile: " followed by the
// message for the code.
OpenResult failed(const char* step, DWORD err) {
    return OpenResult::failed(classify(err), std::string(step) + ": " + systemMessage(err));
}

// Reads end after an inter-byte gap or a fixed total, with no per-byte multiplier, so the read
// limit does not grow with the count; the write limit grows by kWritePerByteMs for each byte on
// top of kWriteConstantMs.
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

std::string systemMessage(unsigned long err) {
    char* text = nullptr;
    const DWORD n = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, err, 0, reinterpret_cast<LPSTR>(&text), 0, nullptr);
    // When formatting fails (n is 0 or no buffer came back) the text falls back to "system error"
    // and the number, e.g. "system error 1234".
    std::string out = n && text ? std::string(text, n) : "system error " + std::to_string(err);
    if (text) LocalFree(text);
    // Trailing CR, LF and spaces are cut so the message can end a line joined after a colon.
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' '))
        out.pop_back();
    return out;
}

// The port's settings and timeouts as they were before it was opened here:
// put back when it is closed, as on POSIX.
struct SystemChannel::Saved {
    DCB state{};
    // False when GetCommTimeouts failed at open; closing then leaves the timeouts as they are.
    bool haveTimeouts = false;
    COMMTIMEOUTS timeouts{};
};

SystemChannel::SystemChannel() = default;

SystemChannel::~SystemChannel() {
    closecom();
}

bool SystemChannel::isOpen() const {
    // CreateFileA reports failure with INVALID_HANDLE_VALUE; a null handle is also taken as
    // closed.
    return port_ != INVALID_HANDLE_VALUE && port_ != nullptr;
}

OpenResult SystemChannel::createcom(const std::string& path, uint32_t baud, uint8_t parity,
                                    uint8_t dataBits, uint8_t stopBits) {
    // Any port already open is restored and closed first, so one object holds at most one handle.
    closecom();
    port_ = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                        nullptr);
    if (!isOpen()) return failed("Error: CreateFile", GetLastError());

    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(port_, &dcb)) return failed("Error: GetCommState", GetLastError());
    // The settings are saved before anything is changed, so closecom can put back what the driver
    // had.
    saved_ = std::make_unique<Saved>();
    saved_->state = dcb;
    saved_->haveTimeouts = GetCommTimeouts(port_, &saved_->timeouts) != 0;
    // Other DCB fields, flow control among them, keep the values read from the driver.
    dcb.XonLim = 1024;
    dcb.XoffLim = 1024;
    dcb.BaudRate = baud;
    // Parity and stop bits are written unchanged, so callers pass DCB codes such as NOPARITY or
    // ONESTOPBIT rather than counts.
    dcb.Parity = parity;
    dcb.ByteSize = dataBits;
    dcb.StopBits = stopBits;
    if (!SetCommState(port_, &dcb)) return failed("Error: SetCommState", GetLastError());

    if (!SetupComm(port_, 4096, 4096)) return failed("Error: SetupComm", GetLastError());
    // The open-time timeouts stay until comtimeouts replaces them.
    if (!applyTimeouts(port_, kOpenReadIntervalMs, kOpenReadConstantMs))
        return failed("Error: SetCommTimeouts", GetLastError());
    if (!SetCommMask(port_, EV_TXEMPTY)) return failed("Error: SetCommMask", GetLastError());
    return {};
}

bool SystemChannel::comtimeouts(uint32_t readConstantMs) {
    return isOpen() && applyTimeouts(port_, kReadIntervalMs, readConstantMs);
}

// Returns the count ReadFile reports, 0 when nothing came before the read timeouts ran out; a
// closed port or count <= 0 returns 0 without a call.
int SystemChannel::readOnce(uint8_t* buf, int count) {
    if (!isOpen() || count <= 0) return 0;
    DWORD got = 0;
    ReadFile(port_, buf, static_cast<DWORD>(count), &got, nullptr);
    return static_cast<int>(got);
}

// May return less than n when the write timeout ends the call.
uint32_t SystemChannel::writeOnce(const uint8_t* data, uint32_t n) {
    if (!isOpen() || n == 0) return 0;
    DWORD written = 0;
    WriteFile(port_, data, n, &written, nullptr);
    return written;
}

// Timeouts go back before the DCB; dropping the Saved block makes a second call do nothing.
void SystemChannel::restoreSettings() {
    if (!saved_) return;
    if (saved_->haveTimeouts) SetCommTimeouts(port_, &saved_->timeouts);
    SetCommState(port_, &saved_->state);
    saved_.reset();
}

// Returns true every time; the handle is reset to kInvalidPort even when nothing was open, so
// calling it twice does no harm.
bool SystemChannel::closecom() {
    if (isOpen()) {
        restoreSettings();
        CloseHandle(port_);
    }
    port_ = kInvalidPort;
    saved_.reset();
    return true;
}

// Line control fails harmlessly on ports without modem lines; nobody looks.
void SystemChannel::clearRts() {
    if (isOpen()) EscapeCommFunction(port_, CLRRTS);
}

void SystemChannel::setDtr() {
    if (isOpen()) EscapeCommFunction(port_, SETDTR);
}

void SystemChannel::purge() {
    // Discards whatever the driver holds in both directions, without waiting for output to drain.
    if (isOpen()) PurgeComm(port_, PURGE_TXCLEAR | PURGE_RXCLEAR);
}

// The channel starts closed; createcom must succeed before reads or writes do anything.
std::unique_ptr<Channel> makeChannel() {
    return std::make_unique<SystemChannel>();
}

}  // namespace quillet::serial
