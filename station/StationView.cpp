/*
 * Keeps a picture of a station run, one slot per port, that any thread can read as a copied
 * snapshot. Each port's thread feeds it through PortOutlet calls. Each call first passes itself on
 * to the wrapped outlet, if there is one. The calls that change the view then take the mutex, drop
 * a port index past the slots, update that slot's SlotView and the run counters, and call
 * changed(). changed() bumps the version and wakes waitForChange. A slot's underWay flag and
 * connected time cover one board, from its identification to its record. Yield, rate and median
 * cycle are worked out from the counters only when a snapshot is taken.
 */
#include "station/StationView.h"

#include <algorithm>
#include <iterator>

namespace quillet::station {

namespace {

using Phase = SlotView::Phase;

// True for the three phases that tell how the last board ended; progress uses it to keep that
// outcome showing while the port goes back to idle polling.
bool ended(Phase phase) {
    return phase == Phase::Finished || phase == Phase::Failed || phase == Phase::Skipped;
}

}  // namespace

namespace {

// Each phase as a program reads it and in words for a person, in the order
// of SlotView::Phase.
struct PhaseWords {
    const char* name;
    const char* text;
};
// The rows are read by the Phase's underlying value, so their order must match the enum. The
// static_assert stops the build if a phase is added ahead of Stopped without its row.
constexpr PhaseWords kPhaseWords[] = {
    {"waiting", "waiting for a board"}, {"connecting", "connecting"}, {"sending", "sending"},
    {"finishing", "finishing"},         {"finished", "finished"},     {"failed", "failed"},
    {"skipped", "already done"},        {"gone", "port gone"},        {"stopped", "stopped"},
};
static_assert(std::size(kPhaseWords) == size_t(Phase::Stopped) + 1);

}  // namespace

// Reads the row with no range check. Example: Phase::Skipped has value 6 and gives "already done".
const char* phaseText(Phase phase) { return kPhaseWords[size_t(phase)].text; }

const char* phaseName(Phase phase) { return kPhaseWords[size_t(phase)].name; }

// The slot index here is the port index that every outlet call uses. since_ starts the clock for
// boardsPerHour and sinceSeconds.
StationView::StationView(std::vector<std::string> names, PortOutlet* inner, size_t recentKept)
    : inner_(inner), recentKept_(recentKept), since_(Clock::now()) {
    slots_.resize(names.size());
    for (size_t i = 0; i < names.size(); ++i) slots_[i].view.name = std::move(names[i]);
}

// Runs with mutex_ held, so a waiter woken here sees the new version at once.
void StationView::changed() {
    ++version_;
    cv_.notify_all();
}

uint64_t StationView::version() const {
    std::lock_guard lock(mutex_);
    return version_;
}

// The predicate guards against spurious wakeups and returns at once if the version has already
// moved past seen. On a timeout the result can still equal seen.
uint64_t StationView::waitForChange(uint64_t seen, std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    cv_.wait_for(lock, limit, [&] { return version_ != seen; });
    return version_;
}

// Runs with mutex_ held (from snapshot). Skipped boards count in neither yield nor rate. Example:
// 3 passed and 1 failed over 1800 s gives a yield of 0.75 and 4*3600/1800 = 8 boards an hour. The
// 1 s floor keeps the first second from giving a huge rate.
StationTotals StationView::totalsNow() const {
    StationTotals t;
    t.passed = passed_;
    t.failed = failed_;
    t.skipped = skipped_;
    t.failedByCode = failedByCode_;
    t.sinceSeconds = std::chrono::duration<double>(Clock::now() - since_).count();
    const int done = passed_ + failed_;
    if (done > 0) {
        t.yield = double(passed_) / done;
        t.boardsPerHour = done * 3600.0 / std::max(t.sinceSeconds, 1.0);
    }
    // Works on a copy because nth_element reorders. For an even count, the lower middle is the
    // largest element before mid. Example: {4,1,3,2} has mid 2, so nth puts 3 there; the max of
    // the first two is 2, giving a median of 2.5.
    if (!cycles_.empty()) {
        std::vector<double> sorted = cycles_;
        const size_t mid = sorted.size() / 2;
        std::nth_element(sorted.begin(), sorted.begin() + mid, sorted.end());
        double median = sorted[mid];
        if (sorted.size() % 2 == 0) {
            median = (median + *std::max_element(sorted.begin(), sorted.begin() + mid)) / 2;
        }
        t.medianCycleSeconds = median;
    }
    return t;
}

// A board under way gets its elapsed time live from connected. An ended board keeps the seconds
// boardRecorded stored. Passing withRecent false skips copying the deque.
StationSnapshot StationView::snapshot(bool withRecent) const {
    std::lock_guard lock(mutex_);
    StationSnapshot s;
    s.version = version_;
    s.slots.reserve(slots_.size());
    const auto now = Clock::now();
    for (const Slot& slot : slots_) {
        s.slots.push_back(slot.view);
        if (slot.underWay)
            s.slots.back().elapsed = std::chrono::duration<double>(now - slot.connected).count();
    }
    s.totals = totalsNow();
    if (withRecent) s.recent.assign(recent_.begin(), recent_.end());
    return s;
}

// Phases, ports and underWay stay as they are, so a board under way now is counted when its record
// arrives.
void StationView::restartTotals() {
    std::lock_guard lock(mutex_);
    since_ = Clock::now();
    passed_ = failed_ = skipped_ = 0;
    failedByCode_.clear();
    cycles_.clear();
    recent_.clear();
    for (Slot& slot : slots_) slot.view.boards = slot.view.passed = slot.view.failed = 0;
    changed();
}

// Clearing underWay stops elapsed from ticking. Stopped is kept against later Idle or Waiting
// progress.
void StationView::slotStopped(size_t slot) {
    std::lock_guard lock(mutex_);
    if (slot >= slots_.size()) return;
    slots_[slot].underWay = false;
    slots_[slot].view.phase = Phase::Stopped;
    changed();
}

// Only passes the call on; the view and version are not touched.
void StationView::logLine(size_t port, const std::string& text,
                          std::chrono::system_clock::time_point at) {
    if (inner_) inner_->logLine(port, text, at);
}

// The wrapped outlet is called before the lock is taken, so its work does not hold up readers of
// the view.
void StationView::progress(size_t port, const PortProgress& state) {
    if (inner_) inner_->progress(port, state);
    std::lock_guard lock(mutex_);
    if (port >= slots_.size()) return;
    Slot& slot = slots_[port];
    SlotView& v = slot.view;
    // An empty port name keeps the last one known.
    if (!state.port.empty()) v.port = state.port;
    using P = PortProgress::Phase;
    switch (state.phase) {
        case P::Idle:
        case P::Waiting:
            // A slot keeps showing how its last board ended (or that its port
            // is gone) until the next board answers.
            if (v.phase == Phase::Stopped || v.phase == Phase::PortGone || ended(v.phase)) return;
            // Already waiting: return without changed(), so repeated idle polls wake no reader.
            if (v.phase == Phase::Waiting) return;
            v.phase = Phase::Waiting;
            slot.underWay = false;
            break;
        case P::Identifying:
            // Only the first Identifying of a board clears the last board's facts, result and
            // transfer figures and starts its clock. Repeats keep them.
            if (!slot.underWay) {
                slot.underWay = true;
                slot.connected = Clock::now();
                v.serialNumber.reset();
                v.oldApplication.reset();
                v.newApplication.reset();
                v.bootImage = false;
                v.code = 0;
                v.result.clear();
                v.percent = 0;
                v.etaSeconds.reset();
                v.bytesPerSec = 0;
            }
            v.phase = Phase::Connecting;
            break;
        case P::Transfer: {
            // pos is widened before multiplying by 100, and a zero max gives 0. Example: pos 1500
            // of max 3000 gives 50. The eta needs a known speed and pos not past max: 2000 bytes
            // left at 1000 bytes per second gives 2 s.
            const int percent = state.max > 0 ? int(int64_t(state.pos) * 100 / state.max) : 0;
            const bool same = v.phase == Phase::Sending && v.percent == percent;
            v.phase = Phase::Sending;
            v.percent = std::clamp(percent, 0, 100);
            v.bytesPerSec = state.bytesPerSec;
            if (state.bytesPerSec > 0 && state.max >= state.pos)
                v.etaSeconds = (state.max - state.pos) / state.bytesPerSec;
            // Many chunks make one percent: a reader is woken once for it.
            if (same) return;
            break;
        }
        case P::Finishing:
            v.phase = Phase::Finishing;
            v.percent = 100;
            v.etaSeconds.reset();
            break;
        case P::Done:
            // Returns with the view unchanged.
            return;  // the record tells how it ended
    }
    changed();
}

void StationView::facts(size_t port, const records::BoardFacts& facts) {
    if (inner_) inner_->facts(port, facts);
    std::lock_guard lock(mutex_);
    // Facts are dropped unless a board is under way, so late facts cannot overwrite a board that
    // has ended.
    if (port >= slots_.size() || !slots_[port].underWay) return;
    SlotView& v = slots_[port].view;
    v.serialNumber = facts.serialNumber;
    v.oldApplication = facts.oldApplication;
    v.newApplication = facts.newApplication;
    changed();
}

void StationView::note(size_t port, const std::string& text) {
    if (inner_) inner_->note(port, text);
    std::lock_guard lock(mutex_);
    if (port >= slots_.size()) return;
    slots_[port].view.note = text;
    changed();
}

// Only PortGone is lifted when the port comes back; any other phase stays.
void StationView::portAway(size_t port, bool away) {
    if (inner_) inner_->portAway(port, away);
    std::lock_guard lock(mutex_);
    if (port >= slots_.size()) return;
    Slot& slot = slots_[port];
    if (away) {
        slot.underWay = false;
        slot.view.phase = Phase::PortGone;
    } else if (slot.view.phase == Phase::PortGone) {
        slot.view.phase = Phase::Waiting;
    }
    changed();
}

void StationView::message(const std::string& text) {
    if (inner_) inner_->message(text);
}

void StationView::explain(size_t port, const protocol::UploadResult& result) {
    if (inner_) inner_->explain(port, result);
    std::lock_guard lock(mutex_);
    if (port >= slots_.size() || !slots_[port].underWay) return;
    slots_[port].view.bootImage = result.bootImage;
}

// The result text picks the case. "finished" counts as passed and "skipped" as skipped; any other
// text counts as failed, by its code. Only passed and failed boards add a cycle time. recent_
// drops its oldest entries down to recentKept_, so a limit of 0 keeps none.
void StationView::boardRecorded(size_t port, const records::BoardRecord& record,
                                const records::ImageInfo& image) {
    if (inner_) inner_->boardRecorded(port, record, image);
    std::lock_guard lock(mutex_);
    if (port >= slots_.size()) return;
    Slot& slot = slots_[port];
    SlotView& v = slot.view;
    slot.underWay = false;
    v.port = record.port;
    v.result = record.result;
    v.code = record.code;
    v.serialNumber = record.facts.serialNumber;
    v.oldApplication = record.facts.oldApplication;
    v.newApplication = record.facts.newApplication;
    v.elapsed = record.seconds;
    v.etaSeconds.reset();
    // Counts skipped boards too, so a slot's skipped count is boards minus passed minus failed.
    ++v.boards;
    if (record.result == "finished") {
        v.phase = Phase::Finished;
        v.percent = 100;
        ++v.passed;
        ++passed_;
        cycles_.push_back(record.seconds);
    } else if (record.result == "skipped") {
        v.phase = Phase::Skipped;
        ++skipped_;
    } else {
        v.phase = Phase::Failed;
        ++v.failed;
        ++failed_;
        ++failedByCode_[record.code];
        cycles_.push_back(record.seconds);
    }
    recent_.push_back(BoardLine{port, record});
    while (recent_.size() > recentKept_) recent_.pop_front();
    changed();
}

}  // namespace quillet::station
