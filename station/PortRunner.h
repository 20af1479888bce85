// The uploads on one port, on a thread of their own: one channel and one
// engine per port, one upload after the other with `repeat`. Shares nothing
// with the other ports but the front end's outlet, the RunControl and the
// board log.
//
// A port is always in one of these states:
//   WaitingForBoard  the port is open (or being opened) and no board answered yet;
//   BoardConnected   a board answered and its upload is under way;
//   PortGone         the port vanished; waiting for the system's ports to change;
//   PortBusy         the port is there but cannot be opened now; tried again later;
//   Stopped          no more uploads on this port.
// An upload that ends goes back to WaitingForBoard with `repeat`, else to
// Stopped; a port that fails to open after it once opened goes to PortGone or
// PortBusy and, when it opens again, to WaitingForBoard.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "protocol/Upload.h"
#include "records/BoardRecord.h"
#include "station/BoardLog.h"
#include "station/PortHost.h"
#include "station/PortOutlet.h"
#include "station/PortState.h"
#include "station/RunControl.h"

namespace quillet::station {

using records::BoardRecord;

struct RunSettings {
    uint32_t baud = 0;
    records::ImageInfo image;
    protocol::ChosenImage imageBytes;  // checked and hashed: every board gets these
    bool confirmBoot = false;
    bool repeat = false;
    int repeatCount = 0;  // 0: until stopped
    // Each board's record is committed there before its outcome is shown.
    BoardLog* boardLog = nullptr;
};

enum class PortState { WaitingForBoard, BoardConnected, PortGone, PortBusy, Stopped };

// Makes the port's channel (once, for all of its uploads): the system's own
// serial channel, or one in virtual time for the tests.
using ChannelFactory = std::function<std::unique_ptr<serial::Channel>()>;

class PortRunner {
  public:
    // `sleeper`: the engine's clock and pauses (the real ones, or the virtual
    // time of a test's channel).
    PortRunner(PortOutlet& outlet, size_t index, std::string port, RunSettings settings,
               RunControl& control, const ChannelFactory& makeChannel = serial::makeChannel,
               protocol::Sleeper& sleeper = protocol::realSleeper());
    PortRunner(const PortRunner&) = delete;
    PortRunner& operator=(const PortRunner&) = delete;

    // Runs until the last upload ends.
    void run();
    // Safe from other threads while run() goes on.
    std::vector<UploadRow> rows() const;
    bool inBootUpdate() const { return host_.inBootUpdate(); }
    bool uploading() const { return state_ == PortState::BoardConnected; }
    PortState state() const { return state_; }
    // For a program cut short: the row and record of the upload under way, if
    // a board is engaged (the record committed to the board log), and where it
    // was cut.
    struct Cut {
        UploadRow row;
        BoardRecord record;
        std::string where;
    };
    std::optional<Cut> cut() const;

  private:
    // What follows an upload that ended with `r`, the port having been in
    // `before`; logs and records the board when there was one.
    PortState afterUpload(PortState before, const protocol::UploadResult& r, bool engaged);
    // The upload's first byte to the device: the board now counts, if the run allows.
    bool claimBoard();
    // Logs the end of a board's upload: row, record, explanation.
    void finishBoard(const protocol::UploadResult& r, bool engaged);
    BoardRecord recordOf(const BoardState& board, const Ending& ending) const;
    // Commits a board's record to the board log, if there is one (the record
    // learns its id and duplicate flags); a record not kept is shown whole.
    bool commit(BoardRecord& record) const;
    // The board, identified and about to be written to, is written down as
    // under way first.
    void writeUnderWay();
    // Waits for the port to come back after it vanished (the system's ports
    // changed after `seen`), or a while for a port that is there but could
    // not be opened. Returns early on a stop.
    void waitForPort(uint64_t seen, PortState why);
    // The name the port has now (an address, "usb:..." or "serial:...", is
    // looked up each time: the adapter may be back under another name) and
    // its location; false, with `missing` filled in, when nothing is there.
    bool findPort(protocol::UploadResult& missing);

    PortOutlet& outlet_;
    size_t index_;
    std::string port_;      // as given: a name or an address
    std::string name_;      // the name it had at the last upload
    std::string location_;  // where that is plugged, if known
    RunSettings settings_;
    RunControl& control_;
    protocol::Sleeper& sleeper_;
    // The port's channel, its start gate set: a stop request ends the wait for
    // a board, and the first byte to a board goes out only if the run allows it.
    std::unique_ptr<serial::Channel> channel_;
    PortHost host_;
    std::atomic<PortState> state_{PortState::WaitingForBoard};
    std::atomic<int> boards_{0};
    bool opened_ = false;  // the port opened at least once in this run
    // Why the port could not be opened when that was last said: a port that
    // is taken at first and then gone is said to be gone.
    serial::OpenFailure said_ = serial::OpenFailure::None;
    int settleTries_ = 0;
    mutable std::mutex mutex_;  // guards rows_ and boardId_
    std::vector<UploadRow> rows_;
    std::string boardId_;  // the record under way of the board engaged, if any
};

}  // namespace quillet::station
