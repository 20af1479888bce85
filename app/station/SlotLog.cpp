/*
 * Keeps each slot's log lines and the run's messages behind one mutex, written from the ports'
 * threads and copied out for the window. Lines go to a slot's current board; when a board is
 * recorded, a summary line closes it, it becomes the last board and a new current one starts. Both
 * a slot's current lines and the messages drop their oldest entries past a cap.
 */
#include "app/station/SlotLog.h"

#include <ctime>

#include "protocol/UploadError.h"

namespace quillet::app::station {

namespace {

// A slot keeps this many lines of each of its two boards (a device that
// floats its log with lines cannot grow the window without end).
constexpr size_t kLinesKept = 2000;
// The run's messages kept; older ones drop off the front.
constexpr size_t kMessagesKept = 200;

// The local time of day, "HH:MM:SS"; 16 bytes hold its 8 characters and the terminating NUL.
std::string clock(std::chrono::system_clock::time_point at) {
    const std::time_t t = std::chrono::system_clock::to_time_t(at);
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &t);
#else
    localtime_r(&t, &local);
#endif
    char text[16];
    std::strftime(text, sizeof text, "%H:%M:%S", &local);
    return text;
}

}  // namespace

SlotLog::SlotLog(size_t slots) : slots_(slots) {}

void SlotLog::add(size_t slot, std::string line) {
    std::lock_guard lock(mutex_);
    // A slot outside the count given to the constructor is ignored.
    if (slot >= slots_.size()) return;
    auto& current = slots_[slot].current;
    current.push_back(std::move(line));
    while (current.size() > kLinesKept) current.pop_front();
}

SlotLog::Lines SlotLog::lines(size_t slot) const {
    std::lock_guard lock(mutex_);
    if (slot >= slots_.size()) return {};
    const Slot& s = slots_[slot];
    // Copied under the lock, so the caller reads them without holding it.
    return {{s.last.begin(), s.last.end()}, {s.current.begin(), s.current.end()}};
}

std::vector<std::string> SlotLog::messages() const {
    std::lock_guard lock(mutex_);
    return {messages_.begin(), messages_.end()};
}

void SlotLog::logLine(size_t port, const std::string& text,
                      std::chrono::system_clock::time_point at) {
    add(port, clock(at) + "  " + text);
}

void SlotLog::note(size_t port, const std::string& text) {
    add(port, clock(std::chrono::system_clock::now()) + "  (" + text + ")");
}

void SlotLog::message(const std::string& text) {
    std::lock_guard lock(mutex_);
    messages_.push_back(clock(std::chrono::system_clock::now()) + "  " + text);
    while (messages_.size() > kMessagesKept) messages_.pop_front();
}

void SlotLog::explain(size_t port, const protocol::UploadResult& result) {
    // Error 0 is no error: nothing is added.
    if (result.error == 0) return;
    add(port, "Error " + std::to_string(result.error) + ": " +
                  protocol::describeError(result.error, result.bootImage,
                                          protocol::FrontEnd::Station));
}

void SlotLog::boardRecorded(size_t port, const records::BoardRecord& record,
                            const records::ImageInfo&) {
    std::lock_guard lock(mutex_);
    if (port >= slots_.size()) return;
    Slot& s = slots_[port];
    // Pushed while current holds at most kLinesKept lines, so the last board keeps up to
    // kLinesKept + 1.
    s.current.push_back("Board " + std::to_string(record.board) + " on " + record.port + ": " +
                        record.result +
                        (record.code ? " (code " + std::to_string(record.code) + ")" : ""));
    s.last = std::move(s.current);
    // The moved-from deque is in a valid but unspecified state; clear() makes it surely empty.
    s.current.clear();
}

}  // namespace quillet::app::station
