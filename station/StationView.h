// What a station shows of its run, for whoever shows it (the station
// window's tiles, a web page): one slot a port, where its board is, how its
// last board ended; the totals since the view began; the last boards.
//
// A PortOutlet fed by every port's thread (it passes every call on to the
// outlet it wraps, if any); read from any thread as snapshots. Each change
// bumps a version, so a reader can wait for the next one and coalesce many
// changes into one look.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "station/PortOutlet.h"

namespace quillet::station {

struct SlotView {
    enum class Phase {
        Waiting,     // for a board (power-on)
        Connecting,  // a board answered: identifying it
        Sending,     // the image goes out
        Finishing,   // restart, naming
        Finished,    // the last board ended well
        Failed,      // the last board ended with an error (code)
        Skipped,     // the last board was already done
        PortGone,    // the port is not there; waiting for it
        Stopped,     // no more boards on this slot
    };
    std::string name;  // the slot's name ("Slot 1", or the operator's)
    std::string port;  // the port's name now
    Phase phase = Phase::Waiting;
    int percent = 0;                    // Sending: 0-100
    std::optional<double> etaSeconds;   // Sending, once a speed is known
    double bytesPerSec = 0;             // Sending
    std::optional<uint32_t> serialNumber;
    std::optional<std::string> oldApplication, newApplication;
    bool bootImage = false;   // the board gets a new bootloader
    double elapsed = 0;       // seconds since the board answered (the last board's time once ended)
    uint16_t code = 0;        // Failed: the error code; Skipped: records::kCodeSkipped
    std::string result;       // the last board's result in the records' words; "" before any
    std::string note;         // the last word about the port ("port ttyUSB3 is gone; ...")
    int boards = 0;           // boards ended on this slot
    int passed = 0, failed = 0;
};

struct StationTotals {
    int passed = 0;
    int failed = 0;   // failed, cancelled and cut
    int skipped = 0;  // already done (--once)
    // passed / (passed + failed); nothing before the first board
    std::optional<double> yield;
    // boards ended (passed or failed) an hour, over the time since the view
    // began; nothing before the first board
    std::optional<double> boardsPerHour;
    // the median of the boards' times (from "Device connected." to the end)
    std::optional<double> medianCycleSeconds;
    std::map<uint16_t, int> failedByCode;
    double sinceSeconds = 0;  // how long the view has been counting
};

// One board that ended, newest last.
struct BoardLine {
    size_t slot = 0;
    records::BoardRecord record;
};

struct StationSnapshot {
    uint64_t version = 0;
    std::vector<SlotView> slots;
    StationTotals totals;
    std::vector<BoardLine> recent;  // the last boards, oldest first
};

class StationView final : public PortOutlet {
  public:
    // `names`: the slots' names, one a port of the run, in its order.
    // `inner`: the outlet every call is passed on to (nullptr: none).
    explicit StationView(std::vector<std::string> names, PortOutlet* inner = nullptr,
                         size_t recentKept = 50);

    // The view as it is now. `withRecent`: copy the last boards too.
    StationSnapshot snapshot(bool withRecent = true) const;
    uint64_t version() const;
    // Blocks until the version passes `seen` or `limit` passes; the version then.
    uint64_t waitForChange(uint64_t seen, std::chrono::milliseconds limit) const;
    // Counting starts again (totals, recent boards, each slot's counts): a new
    // shift or a new Start. The slots' phases stay.
    void restartTotals();
    // No more boards on the slot (its loop ended).
    void slotStopped(size_t slot);

    // PortOutlet
    void logLine(size_t port, const std::string& text,
                 std::chrono::system_clock::time_point at) override;
    void progress(size_t port, const PortProgress& state) override;
    void facts(size_t port, const records::BoardFacts& facts) override;
    void note(size_t port, const std::string& text) override;
    void portAway(size_t port, bool away) override;
    void message(const std::string& text) override;
    void explain(size_t port, const protocol::UploadResult& result) override;
    void boardRecorded(size_t port, const records::BoardRecord& record,
                       const records::ImageInfo& image) override;

  private:
    using Clock = std::chrono::steady_clock;
    struct Slot {
        SlotView view;
        Clock::time_point connected{};  // when the board under way answered
        bool underWay = false;
    };
    void changed();  // with mutex_ held
    StationTotals totalsNow() const;

    PortOutlet* inner_;
    size_t recentKept_;
    mutable std::mutex mutex_;
    mutable std::condition_variable cv_;
    uint64_t version_ = 0;
    std::vector<Slot> slots_;
    Clock::time_point since_;
    int passed_ = 0, failed_ = 0, skipped_ = 0;
    std::map<uint16_t, int> failedByCode_;
    std::vector<double> cycles_;  // every ended board's seconds
    std::deque<BoardLine> recent_;
};

// A phase in words for a person: "waiting for a board", "connecting", ...
const char* phaseText(SlotView::Phase phase);
// A phase as a program reads it: "waiting", "connecting", "sending", ...
const char* phaseName(SlotView::Phase phase);

}  // namespace quillet::station
