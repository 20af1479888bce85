/*
 * Serialises log lines, stderr messages and one redrawable progress line behind a single mutex.
 * Before any other output, erase() removes the progress line with a carriage return and
 * clear-to-end-of-line, and afterwards the line is redrawn if it was showing, so text never lands
 * inside the bar. drawn_ records whether the line is on screen, and lastDraw_ throttles redraws.
 */
#include "cli/Console.h"

#include "cli/Terminal.h"

namespace quillet::cli {

namespace {

// The minimum gap between progress redraws while a port's phase stays the same.
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);

}  // namespace

Console::Console(std::vector<std::string> ports, LogFile& log, bool showProgress, std::FILE* out,
                 std::FILE* err)
    : ports_(std::move(ports)), log_(log), showProgress_(showProgress), out_(out), err_(err) {
    // One progress state per port, indexed like ports_ and tagged with that port's name.
    states_.resize(ports_.size());
    for (size_t i = 0; i < ports_.size(); ++i) states_[i].port = ports_[i];
}

void Console::logLine(size_t port, const std::string& text) {
    std::lock_guard lock(mutex_);
    const bool redraw = drawn_;
    erase();
    const std::string line = (ports_.size() > 1 ? "[" + ports_[port] + "] " : "") + text + "\n";
    std::fwrite(line.data(), 1, line.size(), out_);
    std::fflush(out_);
    log_.write(ports_[port], text);
    if (redraw) draw();
}

void Console::note(size_t port, const std::string& text) {
    message(ports_.size() > 1 ? "[" + ports_[port] + "] " + text : text);
}

void Console::message(const std::string& text) {
    std::lock_guard lock(mutex_);
    const bool redraw = drawn_;
    erase();
    writeErr("quillet-cli: " + text + "\n");
    if (redraw) draw();
}

void Console::progress(size_t port, const PortProgress& state) {
    if (!showProgress_) return;
    std::lock_guard lock(mutex_);
    const bool phaseChanged = states_[port].phase != state.phase;
    states_[port] = state;
    states_[port].port = ports_[port];
    const auto now = std::chrono::steady_clock::now();
    // A phase change redraws at once so the throttle never hides it. Any other update inside 100
    // ms of the last draw only stores the state.
    if (phaseChanged || now - lastDraw_ >= kRedrawInterval) draw();
}

void Console::endProgress() {
    std::lock_guard lock(mutex_);
    erase();
    // With showProgress_ cleared, later draw() and progress() calls do nothing, so the line stays
    // gone even while ports keep reporting.
    showProgress_ = false;
}

void Console::erase() {
    if (!drawn_) return;
    writeErr("\r\x1b[K");
    drawn_ = false;
}

void Console::draw() {
    if (!showProgress_) return;
    // Renders the bar one column narrower than the terminal width reported for err_.
    writeErr("\r" + renderProgress(states_, terminalWidth(err_) - 1) + "\x1b[K");
    drawn_ = true;
    lastDraw_ = std::chrono::steady_clock::now();
}

void Console::writeErr(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), err_);
    std::fflush(err_);
}

}  // namespace quillet::cli
