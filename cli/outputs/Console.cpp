/*
 * Lets upload threads write to standard output, standard error, the log file and the report file
 * without mixing their text. Each method takes one mutex. A one-line progress status on standard
 * error is erased before any other text and redrawn after it. When both streams are one output
 * they share a single writer, which keeps their order; the first file failure is reported once and
 * runs the handler. cutAndExit writes the last records and ends the process with the lock still
 * held.
 */
#include "cli/outputs/Console.h"

#include <cstdlib>

#include "cli/outputs/Terminal.h"
#include "records/OneLine.h"

#ifdef _WIN32
#include <io.h>
#define fileno _fileno
#endif

namespace quillet::cli {

using records::oneLine;

namespace {

// Progress updates within this time of the last draw are not drawn unless the phase changed.
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);
// How long the end of the run waits for an output that takes nothing.

}  // namespace

Console::Console(std::vector<std::string> ports, LogFile& log, LogFile& report, bool showProgress,
                 std::FILE* out, std::FILE* err)
    : log_(log), report_(report), showProgress_(showProgress), errFile_(err) {
    // Text already buffered by stdio goes out before anything written through the writers.
    std::fflush(out);
    std::fflush(err);
    outWriter_ = std::make_unique<OutputWriter>(fileno(out));
    // One shared writer: flush and droppedText check for this so the output is not drained or
    // counted twice.
    if (sameOutput(out, err)) {
        errWriter_ = outWriter_.get();
    } else {
        ownErrWriter_ = std::make_unique<OutputWriter>(fileno(err));
        errWriter_ = ownErrWriter_.get();
    }
    // States are indexed by port position; every `port` argument below must be less than the
    // number of ports.
    states_.resize(ports.size());
    for (size_t i = 0; i < ports.size(); ++i) {
        shownPorts_.push_back(oneLine(ports[i]));
        states_[i].port = shownPorts_[i];
    }
}

Console::~Console() = default;

void Console::onFileFailure(std::function<void()> handler) {
    std::lock_guard lock(mutex_);
    onFileFailure_ = std::move(handler);
}

void Console::logLine(size_t port, const std::string& text,
                      std::chrono::system_clock::time_point at) {
    const std::string shown = oneLine(text);
    std::lock_guard lock(mutex_);
    // drawn_ is read before erase() clears it, so the status comes back only if it was shown.
    const bool redraw = drawn_;
    erase();
    // The prefix appears only with two or more ports, e.g. "[COM3] text".
    writeOut((shownPorts_.size() > 1 ? "[" + shownPorts_[port] + "] " : "") + shown + "\n");
    if (!log_.write(shownPorts_[port], shown, at)) {
        ++lostLogLines_;
        fileFailedLocked(log_);
    }
    if (redraw) draw();
}

void Console::runLine(const std::string& text, bool keepBackslashes) {
    std::lock_guard lock(mutex_);
    runLineLocked(text, keepBackslashes);
}

void Console::runLineLocked(const std::string& text, bool keepBackslashes) {
    if (!log_.writeLine(localTimestamp(std::chrono::system_clock::now()) + " quillet-cli: " +
                        oneLine(text, keepBackslashes))) {
        ++lostLogLines_;
        fileFailedLocked(log_);
    }
}

bool Console::record(const std::string& json) {
    std::lock_guard lock(mutex_);
    return recordLocked(json);
}

// A record that the report file refused is shown whole on stderr, so its text still reaches the
// operator.
bool Console::recordLocked(const std::string& json) {
    if (report_.writeLine(json)) return true;
    ++lostRecords_;
    fileFailedLocked(report_);
    const bool redraw = drawn_;
    erase();
    writeErr("quillet-cli: this record is not in " + oneLine(report_.path()) + ": " + json + "\n");
    if (redraw) draw();
    return false;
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

void Console::errText(const std::string& text) {
    std::lock_guard lock(mutex_);
    erase();
    writeErr(text);
}

void Console::progress(size_t port, const PortProgress& state) {
    if (!showProgress_) return;
    std::lock_guard lock(mutex_);
    // A phase change draws at once, whatever the interval.
    const bool phaseChanged = states_[port].phase != state.phase;
    states_[port] = state;
    states_[port].port = shownPorts_[port];
    const auto now = std::chrono::steady_clock::now();
    if (phaseChanged || now - lastDraw_ >= kRedrawInterval) draw();
}

// Later progress calls return early once this is false.
void Console::endProgress() {
    std::lock_guard lock(mutex_);
    erase();
    showProgress_ = false;
}

bool Console::fileFailed() {
    std::lock_guard lock(mutex_);
    return fileFailed_;
}

std::string Console::lostText() {
    std::lock_guard lock(mutex_);
    std::string text;
    if (lostRecords_ > 0)
        text = std::to_string(lostRecords_) + (lostRecords_ == 1 ? " record" : " records") +
               " not written to " + oneLine(report_.path()) + " (shown on stderr)";
    if (lostLogLines_ > 0)
        text += (text.empty() ? "" : "; ") + std::to_string(lostLogLines_) +
                (lostLogLines_ == 1 ? " line" : " lines") + " not written to " +
                oneLine(log_.path());
    return text;
}

std::string Console::droppedText() {
    const auto count = [](size_t n) {
        return std::to_string(n) + (n == 1 ? " text" : " texts");
    };
    std::string text;
    if (const size_t n = outWriter_->dropped(); n > 0)
        text = "standard output left out " + count(n) + " (not read in time)";
    if (errWriter_ != outWriter_.get())
        if (const size_t n = errWriter_->dropped(); n > 0)
            text += (text.empty() ? "" : "; ") + std::string("standard error left out ") +
                    count(n) + " (not read in time)";
    return text;
}

void Console::flush(std::chrono::milliseconds stall) {
    outWriter_->drain(stall);
    if (errWriter_ != outWriter_.get()) errWriter_->drain(stall);
}

void Console::cutAndExit(const std::string& runText, const std::vector<std::string>& records,
                         const std::string& errText, int status) {
    // _Exit runs no destructors or exit handlers, so everything must be flushed first.
    mutex_.lock();  // never released: the upload threads write nothing more
    erase();
    showProgress_ = false;
    for (const auto& r : records) recordLocked(r);
    runLineLocked(runText);
    writeErr(errText);
    flush();
    std::_Exit(status);
}

// Only the first failure is written and reported to the handler, which runs with the mutex held.
void Console::fileFailedLocked(const LogFile& file) {
    if (fileFailed_) return;
    fileFailed_ = true;
    const bool redraw = drawn_;
    erase();
    writeErr("quillet-cli: cannot write " + oneLine(file.path()) + ": " + file.writeError() +
             "; no new board is taken.\n");
    if (redraw) draw();
    if (onFileFailure_) onFileFailure_();
}

void Console::erase() {
    if (!drawn_) return;
    // Carriage return, then clear to the end of the line.
    writeErr("\r\x1b[K");
    drawn_ = false;
}

void Console::draw() {
    if (!showProgress_ || errWriter_->closed()) return;
    // The status is drawn one column short of the terminal's width.
    errWriter_->writeStatus("\r" + renderProgress(states_, terminalWidth(errFile_) - 1) + "\x1b[K");
    drawn_ = true;
    lastDraw_ = std::chrono::steady_clock::now();
}

void Console::writeErr(const std::string& text) {
    errWriter_->write(text);
}

void Console::writeOut(const std::string& text) {
    outWriter_->write(text);
}

}  // namespace quillet::cli
