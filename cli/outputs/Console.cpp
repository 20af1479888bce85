#include "cli/outputs/Console.h"

#include <cstdlib>

#include "cli/outputs/OneLine.h"
#include "cli/outputs/Terminal.h"

namespace quillet::cli {

namespace {

constexpr auto kRedrawInterval = std::chrono::milliseconds(100);

// False when the stream no longer takes what is written (the reader is gone).
bool put(std::FILE* f, const std::string& text) {
    const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    return std::fflush(f) == 0 && ok;
}

}  // namespace

Console::Console(std::vector<std::string> ports, LogFile& log, LogFile& report, bool showProgress,
                 std::FILE* out, std::FILE* err)
    : log_(log), report_(report), showProgress_(showProgress), out_(out), err_(err) {
    states_.resize(ports.size());
    for (size_t i = 0; i < ports.size(); ++i) {
        shownPorts_.push_back(oneLine(ports[i]));
        states_[i].port = shownPorts_[i];
    }
}

void Console::logLine(size_t port, const std::string& text,
                      std::chrono::system_clock::time_point at) {
    const std::string shown = oneLine(text);
    std::lock_guard lock(mutex_);
    const bool redraw = drawn_;
    erase();
    writeOut((shownPorts_.size() > 1 ? "[" + shownPorts_[port] + "] " : "") + shown + "\n");
    checkFile(log_.write(shownPorts_[port], shown, at), log_);
    if (redraw) draw();
}

void Console::runLine(const std::string& text) {
    std::lock_guard lock(mutex_);
    runLineLocked(text);
}

void Console::runLineLocked(const std::string& text) {
    checkFile(log_.writeLine(localTimestamp(std::chrono::system_clock::now()) +
                             " quillet-cli: " + oneLine(text)),
              log_);
}

void Console::record(const std::string& json) {
    std::lock_guard lock(mutex_);
    checkFile(report_.writeLine(json), report_);
}

void Console::note(size_t port, const std::string& text) {
    message(shownPorts_.size() > 1 ? "[" + shownPorts_[port] + "] " + text : text);
}

void Console::message(const std::string& text) {
    const std::string shown = oneLine(text);
    std::lock_guard lock(mutex_);
    const bool redraw = drawn_;
    erase();
    writeErr("quillet-cli: " + shown + "\n");
    if (redraw) draw();
}

void Console::progress(size_t port, const PortProgress& state) {
    if (!showProgress_) return;
    std::lock_guard lock(mutex_);
    const bool phaseChanged = states_[port].phase != state.phase;
    states_[port] = state;
    states_[port].port = shownPorts_[port];
    const auto now = std::chrono::steady_clock::now();
    if (phaseChanged || now - lastDraw_ >= kRedrawInterval) draw();
}

void Console::endProgress() {
    std::lock_guard lock(mutex_);
    erase();
    showProgress_ = false;
}

bool Console::fileFailed() {
    std::lock_guard lock(mutex_);
    return fileFailed_;
}

void Console::cutAndExit(const std::string& runText, const std::vector<std::string>& records,
                         const std::string& errText, int status) {
    mutex_.lock();  // never released: the upload threads write nothing more
    erase();
    showProgress_ = false;
    for (const auto& r : records) checkFile(report_.writeLine(r), report_);
    runLineLocked(runText);
    writeErr(errText);
    std::fflush(nullptr);
    std::_Exit(status);
}

void Console::checkFile(bool written, const LogFile& file) {
    if (written || fileFailed_) return;
    fileFailed_ = true;
    const bool redraw = drawn_;
    erase();
    writeErr("quillet-cli: cannot write " + oneLine(file.path()) + ": " + file.writeError() + "\n");
    if (redraw) draw();
}

void Console::erase() {
    if (!drawn_) return;
    writeErr("\r\x1b[K");
    drawn_ = false;
}

void Console::draw() {
    if (!showProgress_ || errClosed_) return;
    writeErr("\r" + renderProgress(states_, terminalWidth(err_) - 1) + "\x1b[K");
    drawn_ = true;
    lastDraw_ = std::chrono::steady_clock::now();
}

void Console::writeErr(const std::string& text) {
    if (!errClosed_ && !put(err_, text)) errClosed_ = true;
}

void Console::writeOut(const std::string& text) {
    if (!outClosed_ && !put(out_, text)) outClosed_ = true;
}

}  // namespace quillet::cli
