#include "station/PortRunner.h"

#include <chrono>
#include <utility>

#include "protocol/Upload.h"
#include "serial/PortFacts.h"
#include "station/PortLine.h"

namespace quillet::station {

namespace {

using namespace std::chrono_literals;

// After the ports changed, a port that came back may take a moment to be
// usable (its permissions, its links): so many more tries, this far apart.
constexpr int kSettleTries = 5;
constexpr auto kSettleInterval = 200ms;
constexpr auto kLongWait = std::chrono::hours(24);
// A port that is there but taken (a modem manager probing a new adapter) or
// not yet accessible tells nobody when that ends: it is tried this often.
constexpr auto kBusyRetry = std::chrono::seconds(1);

UploadRow::Outcome rowOutcome(const protocol::UploadResult& r) {
    switch (protocol::outcomeOf(r)) {
        case protocol::Outcome::Finished:
            return UploadRow::Outcome::Finished;
        case protocol::Outcome::Failed:
            return UploadRow::Outcome::Failed;
        case protocol::Outcome::Cancelled:
            break;
    }
    return UploadRow::Outcome::Cancelled;
}

std::string whereCut(const BoardState& board) {
    using Phase = PortProgress::Phase;
    const PortProgress& p = board.progress;
    switch (p.phase) {
        case Phase::Transfer: {
            const int pct = p.max > 0 ? static_cast<int>(100LL * p.pos / p.max) : 0;
            return std::string(board.bootUpdate ? "boot image" : "image") + " transfer at " +
                   std::to_string(pct) + "% (" + std::to_string(p.pos) + " of " +
                   std::to_string(p.max) + " bytes)";
        }
        case Phase::Finishing:
            return board.bootUpdate ? "boot update, restarting into the new bootloader"
                                    : "after the transfer, before \"Finished.\"";
        case Phase::Identifying:
            return "identifying the device, before the transfer";
        default:
            return "connecting";
    }
}

}  // namespace

const char* outcomeName(UploadRow::Outcome outcome) {
    switch (outcome) {
        case UploadRow::Outcome::Finished:
            return "finished";
        case UploadRow::Outcome::Failed:
            return "failed";
        case UploadRow::Outcome::Cancelled:
            return "cancelled";
        case UploadRow::Outcome::Cut:
            return "cut";
        case UploadRow::Outcome::Skipped:
            return "skipped";
    }
    return "";
}

PortRunner::PortRunner(PortOutlet& outlet, size_t index, std::string port, RunSettings settings,
                       RunControl& control, const ChannelFactory& makeChannel,
                       protocol::Sleeper& sleeper)
    : outlet_(outlet),
      index_(index),
      port_(std::move(port)),
      settings_(std::move(settings)),
      control_(control),
      sleeper_(sleeper),
      channel_(makeChannel()),
      host_(outlet, index, settings_.confirmBoot, settings_.repeat,
            [this] { return channel_->waitCancelled(); }) {
    channel_->setStartGate(&control_.stopFlag(), [this] { return claimBoard(); });
    host_.setBootGate(&control_.bootGate());
    if (settings_.boardLog)
        host_.setSkipCheck([this](uint32_t serial) {
            if (settings_.boardLog->alreadyDone(serial, settings_.image.sha256,
                                                name_.empty() ? port_ : name_))
                return true;
            writeUnderWay();
            return false;
        });
}

std::vector<UploadRow> PortRunner::rows() const {
    std::lock_guard lock(mutex_);
    return rows_;
}

bool PortRunner::claimBoard() {
    if (!control_.claimBoard()) return false;
    state_ = PortState::BoardConnected;
    return true;
}

void PortRunner::run() {
    PortState state = PortState::WaitingForBoard;
    state_ = state;
    while (state != PortState::Stopped && !control_.stopping()) {
        const uint64_t portsSeen = control_.portGeneration();
        channel_->resetStart();
        host_.begin();
        protocol::Upload upload(*channel_, host_, sleeper_);
        protocol::UploadResult r;
        if (findPort(r)) r = upload.run(lineFor(name_, settings_.baud, settings_.imageBytes));
        // The board (if one answered) is no longer under way: a cut from now
        // on finds nothing to cut.
        state_ = state;
        const bool engaged = channel_->engaged();
        if (engaged) control_.boardEnded();
        state = afterUpload(state, r, engaged);
        state_ = state;
        if (state == PortState::PortGone || state == PortState::PortBusy)
            waitForPort(portsSeen, state);
    }
    state_ = PortState::Stopped;
    std::lock_guard lock(mutex_);
    if (rows_.empty()) {
        UploadRow none;
        none.port = port_;
        rows_.push_back(none);
    }
}

PortState PortRunner::afterUpload(PortState before, const protocol::UploadResult& r, bool engaged) {
    const bool away = before == PortState::PortGone || before == PortState::PortBusy;
    if (channel_->waitCancelled()) {
        host_.end(false);
        if (!settings_.repeat) outlet_.note(index_, "stopped while waiting for a device.");
        return PortState::Stopped;
    }
    if (settings_.repeat && !engaged) {
        // Waiting in vain for the next board is no upload: nothing is logged.
        if (r.error == protocol::kNoReadyMarker) {
            host_.end(false);
            if (away) {
                outlet_.note(index_, "port " + port_ + " is back.");
                outlet_.portAway(index_, false);
            }
            said_ = serial::OpenFailure::None;
            settleTries_ = 0;
            return PortState::WaitingForBoard;
        }
        // A port that was there before and cannot be opened now went away
        // (a USB adapter unplugged or starting over): wait for it.
        if (r.error == protocol::kPortOpenFailed && opened_) {
            host_.end(false);
            const bool gone = r.openFailure == serial::OpenFailure::NoSuchPort;
            if (said_ == serial::OpenFailure::None ||
                (gone && said_ != serial::OpenFailure::NoSuchPort))
                outlet_.note(
                    index_, gone ? "port " + port_ + " is gone; waiting for it to come back."
                                 : "port " + port_ + " cannot be opened now (" + r.openFailureText +
                                       "); trying again.");
            if (said_ == serial::OpenFailure::None || gone) said_ = r.openFailure;
            outlet_.portAway(index_, true);
            return gone ? PortState::PortGone : PortState::PortBusy;
        }
    }
    if (away && r.error != protocol::kPortOpenFailed) {
        outlet_.note(index_, "port " + port_ + " is back.");
        outlet_.portAway(index_, false);
    }
    said_ = serial::OpenFailure::None;
    if (r.error != protocol::kPortOpenFailed) opened_ = true;
    // The board's record is committed before its outcome line is shown.
    finishBoard(r, engaged);
    host_.end(true);

    if (!settings_.repeat || (settings_.repeatCount > 0 && boards_ >= settings_.repeatCount))
        return PortState::Stopped;
    // A port that never opened will not open by itself: no point repeating.
    if (r.error == protocol::kPortOpenFailed) return PortState::Stopped;
    return PortState::WaitingForBoard;
}

bool PortRunner::findPort(protocol::UploadResult& missing) {
    // A port given by its name is that name: only its own location is
    // looked up, not the whole list (which costs more with every port).
    if (!serial::isPortAddress(port_)) {
        name_ = port_;
        location_ = serial::portLocation(name_);
        return true;
    }
    const auto ports = serial::listPortFacts();
    const serial::PortMatch match = serial::resolvePort(port_, ports);
    if (match.name.empty()) {
        missing.error = protocol::kPortOpenFailed;
        missing.openFailure = serial::OpenFailure::NoSuchPort;
        missing.openFailureText = match.error;
        return false;
    }
    if (match.name != name_ && match.name != port_)
        outlet_.note(index_, "port " + port_ + " is " + match.name + ".");
    name_ = match.name;
    location_.clear();
    for (const auto& p : ports)
        if (p.name == name_) location_ = p.location;
    return true;
}

void PortRunner::waitForPort(uint64_t seen, PortState why) {
    if (why == PortState::PortBusy) {
        control_.waitForPortChange(seen, kBusyRetry);
        return;
    }
    if (settleTries_ > 0) {
        --settleTries_;
        control_.waitForPortChange(seen, kSettleInterval);
        return;
    }
    while (!control_.stopping() && control_.portGeneration() == seen)
        control_.waitForPortChange(seen, kLongWait);
    settleTries_ = kSettleTries;
}

BoardRecord PortRunner::recordOf(const BoardState& board, const Ending& ending) const {
    BoardRecord rec = boardRecord(name_.empty() ? port_ : name_, boards_, ending, board);
    rec.location = location_;
    return rec;
}

bool PortRunner::commit(BoardRecord& record) const {
    if (!settings_.boardLog) return true;
    const auto why = settings_.boardLog->commit(record, settings_.image);
    if (why) {
        // Without a --report file the record would exist nowhere else.
        outlet_.message("cannot record the board: " + *why);
        outlet_.message("the record not kept: " +
                        records::reportLine(record, settings_.image, settings_.boardLog->program()));
    }
    return !why;
}

void PortRunner::writeUnderWay() {
    BoardRecord record = recordOf(host_.board(), {records::kResultInterrupted,
                                                  records::kCodeInterrupted});
    record.board = boards_ + 1;
    const auto why = settings_.boardLog->underWay(record, settings_.image);
    {
        std::lock_guard lock(mutex_);
        boardId_ = record.id;
    }
    if (why) {
        // The board goes on (its last record is tried again); the line stops after it.
        outlet_.message("cannot record the board under way: " + *why);
        control_.requestStop(StopReason::WriteFailed);
    }
}

void PortRunner::finishBoard(const protocol::UploadResult& r, bool engaged) {
    outlet_.explain(index_, r);
    const BoardState board = host_.board();
    UploadRow row;
    row.port = port_;
    row.number = ++boards_;
    row.serialNumber = r.device.serialNumber;
    row.seconds = board.secondsConnected();
    row.outcome = host_.skipped() ? UploadRow::Outcome::Skipped : rowOutcome(r);
    row.code = row.outcome == UploadRow::Outcome::Cancelled ? records::kCodeCancelled
               : row.outcome == UploadRow::Outcome::Skipped ? records::kCodeSkipped
                                                            : r.error;
    {
        std::lock_guard lock(mutex_);
        rows_.push_back(row);
    }
    // Records are about boards that answered: not a port that did not open,
    // not a wait in vain.
    if (engaged) {
        BoardRecord record = recordOf(board, {outcomeName(row.outcome), row.code});
        {
            std::lock_guard lock(mutex_);
            record.id = std::exchange(boardId_, {});
        }
        // A board whose record cannot be kept stops the line, as a record
        // the report file cannot take does.
        if (!commit(record)) control_.requestStop(StopReason::WriteFailed);
        outlet_.boardRecorded(index_, record, settings_.image);
    }
}

std::optional<PortRunner::Cut> PortRunner::cut() const {
    if (!uploading()) return std::nullopt;
    const BoardState board = host_.board();
    Cut c;
    c.row.port = port_;
    c.row.number = boards_ + 1;
    c.row.outcome = UploadRow::Outcome::Cut;
    c.row.code = records::kCodeCut;
    c.row.seconds = board.secondsConnected();
    c.row.serialNumber = board.serialNumber;
    c.record = recordOf(board, cutEnding());
    c.record.board = boards_ + 1;
    {
        std::lock_guard lock(mutex_);
        c.record.id = boardId_;
    }
    commit(c.record);
    c.where = whereCut(board);
    return c;
}

}  // namespace quillet::station
