/*
 * Simulates a serial bootloader device as a state machine run on the host's clock. start sets the
 * clocks and powers the device on. The host feeds its writes through hostWrote, which paces them
 * at line speed and hands each byte to receive, and pulls output with takeDue; nextDueMs tells
 * when something next happens, and advance fires the single pending timer or an idle reset up to a
 * given time. Outgoing bytes wait in out_ with their send times, while record_ keeps what each
 * power-on session saw. The Scenario sets replies, timings and one fault, which claimFault lets
 * fire once per power-on.
 */
#include "sim/Bootloader.h"

#include <algorithm>
#include <utility>

namespace quillet::sim {
namespace {

// The device's own copy of the wire's codes, on purpose: the simulator is an
// independent peer of the engine, so a wrong code in protocol/ shows up as a
// device that does not understand the host instead of agreeing with it.
constexpr uint8_t kReady = 'Z';
constexpr uint8_t kSync = 0xFF;
constexpr uint8_t kAck = '$';
constexpr uint8_t kWrongAck = '#';

constexpr uint8_t kCmdVersion = 0x81;
constexpr uint8_t kCmdSerial = 0x82;
constexpr uint8_t kCmdStartTransfer = 0x83;
constexpr uint8_t kCmdInfo = 0x84;
constexpr uint8_t kCmdSelectSegment = 0x85;
constexpr uint8_t kCmdAppName = 0x86;
constexpr uint8_t kCmdBootParam = 0xEC;
constexpr uint8_t kCmdRestart = 0xED;

constexpr uint8_t kBadStatus = 3;
// A partial frame older than this is dropped when the next byte comes.
constexpr double kFrameGapMs = 1000;
// Spacing of the random bytes sent by the Chatter fault.
constexpr double kChatterGapMs = 1;
// Without pacing a flood still takes line time: that of the fastest line, 4 Mbaud.
constexpr double kFloodByteMs = 10000.0 / 4000000;

std::vector<uint8_t> bytesOf(const std::string& text) {
    return {text.begin(), text.end()};
}

// Names go out with a closing NUL; the other texts go without one.
std::vector<uint8_t> nameOf(const std::string& text) {
    std::vector<uint8_t> payload = bytesOf(text);
    payload.push_back(0x00);
    return payload;
}

}  // namespace

Bootloader::Bootloader(Scenario scenario)
    : scenario_(std::move(scenario)),
      layout_(splitImage(scenario_.image)),
      byteMs_(scenario_.baud ? 10000.0 / scenario_.baud : 0),
      rng_(scenario_.seed) {}

void Bootloader::start(double nowMs) {
    // All clocks start together so pacing and the idle deadline count from start.
    lastOutMs_ = rxFreeMs_ = lastInMs_ = nowMs;
    powerOn(nowMs);
}

void Bootloader::powerOn(double t) {
    // Only from the second power-on, so the first session keeps the scenario's serial; e.g. bytes
    // {0xFF, 0x12} become {0x00, 0x13}.
    if (scenario_.newSerialEachPowerOn && !record_.uploads.empty()) {
        // Little-endian, carried across the bytes.
        for (uint8_t& b : scenario_.serial)
            if (++b != 0) break;
    }
    // Each power-on appends a fresh upload record that the later steps fill.
    record_.uploads.push_back({});
    upload().poweredOnMs = t;
    state_ = State::WaitingSync;
    stage_ = Stage::Bootloader;
    secondSync_ = false;
    faultDone_ = false;
    frame_.clear();
    awaiting_.reset();
    selections_ = 0;
    readyLeft_ = scenario_.readyCount;
    readySent_ = 0;
    lastInMs_ = std::max(lastInMs_, t);
    // NoReady schedules no first 'Z'; LateReady uses the fault's ms in place of powerOnDelayMs.
    switch (scenario_.fault.kind) {
        case Fault::NoReady:
            setTimer(Timer::None, 0);
            break;
        case Fault::LateReady:
            setTimer(Timer::Ready, t + scenario_.fault.ms);
            break;
        default:
            setTimer(Timer::Ready, t + scenario_.powerOnDelayMs);
            break;
    }
}

void Bootloader::setTimer(Timer timer, double at) {
    timer_ = timer;
    timerAtMs_ = at;
}

std::optional<double> Bootloader::idleDeadline() const {
    // An idleResetMs of 0 or less disables the reset, and no reset is due while a timer is
    // pending; Done, Dead and Flooding never reset.
    if (scenario_.idleResetMs <= 0 || timer_ != Timer::None) return std::nullopt;
    switch (state_) {
        case State::WaitingSync:
        case State::Commands:
        case State::Transfer:
        case State::RestartWait:
        case State::Mute:
            return std::max(lastInMs_, lastOutMs_) + scenario_.idleResetMs;
        default:
            return std::nullopt;
    }
}

// Earliest of the queue's head, the timer, the idle deadline and, while flooding, the next flood
// byte; nullopt when nothing is pending.
std::optional<double> Bootloader::nextDueMs() const {
    std::optional<double> due;
    const auto consider = [&due](double t) { due = due ? std::min(*due, t) : t; };
    if (!out_.empty()) consider(out_.front().atMs);
    if (timer_ != Timer::None) consider(timerAtMs_);
    if (const auto idle = idleDeadline()) consider(*idle);
    if (state_ == State::Flooding) consider(std::max(floodFromMs_, lastOutMs_) + floodByteMs());
    return due;
}

void Bootloader::advance(double nowMs) {
    // Loops because a fired timer or a reset can schedule another event that is already due; the
    // timer goes first, and a reset is dated at its deadline, not at nowMs.
    for (;;) {
        if (timer_ != Timer::None && timerAtMs_ <= nowMs) {
            fireTimer();
        } else if (const auto idle = idleDeadline(); idle && *idle <= nowMs) {
            powerOn(*idle);
        } else {
            return;
        }
    }
}

void Bootloader::fireTimer() {
    const double t = timerAtMs_;
    // The timer is cleared before its action runs, so the action can set the next one.
    const Timer timer = std::exchange(timer_, Timer::None);
    switch (timer) {
        case Timer::Ready:
            sendBytes({kReady}, t, true);
            // Each 'Z' after the first since power-on or readyTaken is marked as a repeat.
            out_.back().repeat = readySent_++ > 0;
            if (breakLine(Phase::WaitingForSync, lastOutMs_)) return;
            // readyLeft_ of 0 repeats forever; otherwise it counts down, so readyCount 3 sends
            // three 'Z's and stops.
            if (readyLeft_ == 0 || --readyLeft_ > 0) {
                setTimer(Timer::Ready, t + scenario_.readyIntervalMs);
            }
            break;
        case Timer::RestartAck:
            sendBytes({kAck}, t);
            // After the ack the updater stage answers version queries with updaterVersion.
            stage_ = Stage::Updater;
            state_ = State::Commands;
            break;
        case Timer::PowerOn:
            powerOn(t);
            break;
        case Timer::None:
            break;
    }
}

void Bootloader::readyTaken(double nowMs) {
    if (state_ != State::WaitingSync) return;    // the sync byte came meanwhile
    if (scenario_.readyCount > 0) ++readyLeft_;  // this one never went out
    // After the hold the host is taken to have gone away: the next 'Z' goes
    // out whatever became of the one it read.
    readySent_ = 0;
    setTimer(Timer::Ready, nowMs + scenario_.readyHoldMs);
}

void Bootloader::syncAnswered(double nowMs) {
    // Only the first answer in each upload is recorded.
    if (!record_.uploads.empty() && !upload().syncAnsweredMs) upload().syncAnsweredMs = nowMs;
}

std::vector<OutByte> Bootloader::takeDue(double nowMs, size_t maxBytes) {
    // Due events run first; at most maxBytes bytes whose time has come are handed over, the rest
    // stay queued.
    advance(nowMs);
    std::vector<OutByte> due;
    while (!out_.empty() && out_.front().atMs <= nowMs && due.size() < maxBytes) {
        due.push_back(out_.front());
        out_.pop_front();
    }
    // Flood bytes are made only once the queue is empty, one floodByteMs after the later of the
    // flood start and the last byte, so a late call gets the backlog up to maxBytes.
    while (state_ == State::Flooding && out_.empty() && due.size() < maxBytes) {
        const double t = std::max(floodFromMs_, lastOutMs_) + floodByteMs();
        if (t > nowMs) break;
        due.push_back({t, static_cast<uint8_t>(rng_())});
        lastOutMs_ = t;
    }
    return due;
}

void Bootloader::hostWrote(const uint8_t* data, size_t size, double nowMs) {
    readMs_ = nowMs;
    for (size_t i = 0; i < size; ++i) {
        // Each byte lands one byte time after the later of the write and the previous byte, e.g.
        // three bytes written at 10 ms at 1 ms each land at 11, 12 and 13 ms; events due before
        // each arrival run first.
        const double t = byteMs_ ? std::max(nowMs, rxFreeMs_) + byteMs_ : nowMs;
        rxFreeMs_ = t;
        advance(t);
        // A dead or flooding line drops this byte and the rest of the write unrecorded.
        if (state_ == State::Dead || state_ == State::Flooding) return;
        record_.received.push_back({t, data[i]});
        lastInMs_ = t;
        receive(data[i], t);
    }
}

void Bootloader::receive(uint8_t b, double t) {
    switch (state_) {
        case State::WaitingSync:
            if (b == kSync) onSync(t);
            break;
        case State::Commands:
            onFrameByte(b, t);
            break;
        case State::Transfer:
            if (awaiting_) {
                onBlockByte(b, t);
            } else {
                ++record_.strayBytes;
            }
            break;
        case State::RestartWait:
            ++record_.strayBytes;
            break;
        default:
            break;  // off, running the application, mute or gone
    }
}

void Bootloader::onSync(double t) {
    // A sync stops the 'Z's.
    if (timer_ == Timer::Ready) setTimer(Timer::None, 0);
    // NoSyncAnswer can only take the first sync; the device stays waiting for another.
    if (!secondSync_ && claimFault(Fault::NoSyncAnswer)) return;
    const bool wrong = claimFault(secondSync_ ? Fault::WrongSecondSync : Fault::WrongSyncAnswer);
    sendBytes({wrong ? kWrongAck : kAck}, t + scenario_.replyDelayMs);
    if (!secondSync_) {
        upload().syncReadMs = readMs_;
        out_.back().syncAnswer = true;
    }
    state_ = State::Commands;
    frame_.clear();
    if (secondSync_) {
        stage_ = Stage::NewBoot;
        return;
    }
    if (breakLine(Phase::AfterAck, lastOutMs_)) return;
    if (claimFault(Fault::Chatter)) {
        const double from = lastOutMs_;
        // Random bytes follow the ack every kChatterGapMs up to fault.ms later, e.g. fault.ms 3
        // gives bytes near +1, +2 and +3 ms.
        for (double at = from + kChatterGapMs; at <= from + scenario_.fault.ms;
             at += kChatterGapMs) {
            sendBytes({static_cast<uint8_t>(rng_())}, at);
        }
    }
}

void Bootloader::onFrameByte(uint8_t b, double t) {
    if (!frame_.empty() && t - frameStartMs_ > kFrameGapMs) frame_.clear();
    if (frame_.empty()) frameStartMs_ = t;
    frame_.push_back(b);
    const size_t count = frame_[0];
    // A frame is a count, that many bytes (code then arguments) and their XOR, count+2 bytes in
    // all; e.g. 02 81 05 84 is code 0x81 with argument 05, since 0x81^0x05 is 0x84.
    if (frame_.size() < count + 2) return;

    CommandSeen command;
    command.atMs = t;
    uint8_t check = 0;
    for (size_t i = 1; i <= count; ++i) check ^= frame_[i];
    command.checkOk = check == frame_.back();
    // A count of 0 gives a two-byte frame with no code, recorded but never obeyed.
    if (count > 0) {
        command.code = frame_[1];
        command.args.assign(frame_.begin() + 2, frame_.end() - 1);
    }
    frame_.clear();
    upload().commands.push_back(command);
    if (command.checkOk && count > 0) obey(command, t);
}

void Bootloader::obey(const CommandSeen& command, double t) {
    const double readyAt = t + scenario_.replyDelayMs;
    // Once this upload has any segment, the app-name query answers with the new name.
    const bool transferred = !upload().segments.empty();
    switch (command.code) {
        case kCmdVersion:
            switch (stage_) {
                case Stage::Bootloader:
                    sendFrame(Reply::Version, bytesOf(scenario_.version), readyAt);
                    break;
                case Stage::Updater:
                    sendFrame(Reply::UpdaterVersion, bytesOf(scenario_.updaterVersion), readyAt);
                    break;
                case Stage::NewBoot:
                    sendFrame(Reply::NewVersion, bytesOf(scenario_.newBootVersion), readyAt);
                    break;
            }
            break;
        case kCmdSerial:
            sendFrame(Reply::Serial, scenario_.serial, readyAt);
            break;
        case kCmdInfo:
            sendFrame(Reply::Info, scenario_.info, readyAt);
            break;
        case kCmdAppName:
            if (transferred) {
                sendFrame(Reply::NewAppName, nameOf(scenario_.newAppName), readyAt);
            } else {
                sendFrame(Reply::AppName, nameOf(scenario_.appName), readyAt);
            }
            break;
        case kCmdSelectSegment:
            // A selection without exactly one argument is ignored without reply; the boot
            // parameter likewise needs four.
            if (command.args.size() != 1) break;
            selected_ = command.args[0];
            ++selections_;
            // The reply echoes the marker, one higher under the OtherMarker fault.
            sendFrame(Reply::SelectSegment,
                      {static_cast<uint8_t>(selected_ + (claimFault(Fault::OtherMarker) ? 1 : 0))},
                      readyAt);
            break;
        case kCmdStartTransfer:
            beginTransfer(readyAt);
            break;
        case kCmdBootParam:
            if (command.args.size() != 4) break;
            upload().bootParameter.emplace();
            std::copy(command.args.begin(), command.args.end(), upload().bootParameter->begin());
            // Sends the device back to waiting for a second sync, with a fresh count of 'Z's.
            state_ = State::WaitingSync;
            secondSync_ = true;
            readyLeft_ = scenario_.readyCount;
            readySent_ = 0;
            if (!claimFault(Fault::NoReadyAfterParam)) {
                setTimer(Timer::Ready, t + scenario_.bootParamReadyDelayMs);
            }
            break;
        case kCmdRestart:
            onRestart(t);
            break;
        default:
            break;  // unknown commands are not answered
    }
}

void Bootloader::onRestart(double t) {
    if (stage_ == Stage::Bootloader && upload().segments.size() >= 2) {
        // A boot image came in: restart into the boot updater it carried.
        state_ = State::RestartWait;
        if (breakLine(Phase::BootRestartWait, t)) return;
        if (!claimFault(Fault::NoRestartAck)) {
            setTimer(Timer::RestartAck, t + scenario_.restartAckDelayMs);
        }
        return;
    }
    // Otherwise the upload is complete, and with powerOnAgain the device powers on again at once.
    upload().completed = true;
    upload().completedMs = t;
    state_ = State::Done;
    if (scenario_.powerOnAgain) setTimer(Timer::PowerOn, t);
}

void Bootloader::beginTransfer(double readyAt) {
    // The index is the number of selections minus one, or without any selection the count of
    // segments so far; e.g. the second selection reads layout segment 1, and past the layout's end
    // defaultSegmentLength is used.
    const size_t index = selections_ ? selections_ - 1 : upload().segments.size();
    const uint32_t length = index < layout_.segments.size()
                                ? static_cast<uint32_t>(layout_.segments[index].data.size())
                                : scenario_.defaultSegmentLength;
    SegmentSeen seen;
    seen.marker = selected_;
    seen.data.assign(length, 0);
    upload().segments.push_back(std::move(seen));
    filled_.assign(length, false);
    // Offsetting the seed by the index gives each segment its own request order.
    plan_ = planRequests(length, scenario_.blockSize, scenario_.order,
                         scenario_.seed + static_cast<uint32_t>(index));
    planIndex_ = 0;
    state_ = State::Transfer;
    sendNextRequest(readyAt);
}

void Bootloader::sendNextRequest(double readyAt) {
    // After the last planned block the end marker and status go out.
    if (planIndex_ == plan_.size()) {
        sendStatus(readyAt);
        return;
    }
    Block block = plan_[planIndex_++];
    if (claimFault(Fault::RequestOutside)) {
        // Moves the offset past both the image's size and the segment's end.
        block.offset = std::max<uint32_t>(static_cast<uint32_t>(scenario_.image.size()),
                                          static_cast<uint32_t>(segment().data.size()) + 1);
    }
    // Offset in three little-endian bytes, then length in two; offset 0x012345 with length 256
    // gives 45 23 01 00 01.
    const std::vector<uint8_t> bytes = {
        static_cast<uint8_t>(block.offset), static_cast<uint8_t>(block.offset >> 8),
        static_cast<uint8_t>(block.offset >> 16), static_cast<uint8_t>(block.length),
        static_cast<uint8_t>(block.length >> 8)};
    if (claimFault(Fault::ShortRequest)) {
        // ShortRequest sends two bytes and then goes silent.
        sendBytes({bytes[0], bytes[1]}, readyAt);
        state_ = State::Mute;
        return;
    }
    if (lineBreaksAt(Phase::MidRequest)) {
        sendBytes({bytes[0], bytes[1]}, readyAt);
        breakLine(Phase::MidRequest, lastOutMs_);
        return;
    }
    sendBytes(bytes, readyAt);
    upload().requests.push_back({block.offset, block.length, lastOutMs_, {}, {}});
    awaiting_ = Awaiting{block.offset, block.length, 0, upload().requests.size() - 1};
}

void Bootloader::sendStatus(double readyAt) {
    // Five zero bytes, logged as a request of offset 0 and length 0, end the transfer before the
    // status frame.
    sendBytes({0, 0, 0, 0, 0}, readyAt);
    upload().requests.push_back({0, 0, lastOutMs_, {}, {}});
    state_ = State::Commands;
    if (breakLine(Phase::BeforeStatus, lastOutMs_)) return;
    const size_t index = upload().segments.size() - 1;
    // Status comes from segmentStatus by segment index, 0 past its end.
    uint8_t status = index < scenario_.segmentStatus.size() ? scenario_.segmentStatus[index] : 0;
    if (claimFault(Fault::BadStatus)) status = kBadStatus;
    segment().status = status;
    segment().complete = true;
    std::vector<uint8_t> payload = {status};
    if (claimFault(Fault::EmptyStatus)) payload.clear();
    sendFrame(Reply::Status, payload, lastOutMs_ + scenario_.statusDelayMs);
}

void Bootloader::onBlockByte(uint8_t b, double t) {
    Awaiting& a = *awaiting_;
    RequestSeen& request = upload().requests[a.request];
    if (a.got == 0) request.answerMs = t;
    // Bytes beyond the segment are counted but not stored; a byte that differs from one already
    // written counts as a conflict.
    const size_t at = size_t{a.offset} + a.got;
    SegmentSeen& seg = segment();
    if (at < seg.data.size()) {
        if (filled_[at] && seg.data[at] != b) ++seg.conflicts;
        seg.data[at] = b;
        filled_[at] = true;
    }
    ++a.got;
    // The mid-block break comes at half the block, at least the first byte, e.g. the 64th of 128.
    if (a.got == std::max<uint32_t>(a.length / 2, 1) && breakLine(Phase::MidBlock, t)) return;
    if (a.got < a.length) return;
    request.completeMs = t;
    awaiting_.reset();
    // The next request goes out only once the whole block is in, replyDelayMs later.
    sendNextRequest(t + scenario_.replyDelayMs);
}

void Bootloader::sendFrame(Reply kind, const std::vector<uint8_t>& payload, double readyAt) {
    // The count byte is the payload size cut to 8 bits.
    const auto count = static_cast<uint8_t>(payload.size());
    const auto half = payload.begin() + count / 2;
    const Fault fault = scenario_.fault.kind;
    // Only the reply the fault names can be spoilt, and only while the fault is unclaimed.
    const bool spoilt =
        scenario_.fault.reply == kind &&
        (fault == Fault::NoReply || fault == Fault::ShortReply || fault == Fault::BadCheck) &&
        claimFault(fault);
    if (spoilt && fault == Fault::NoReply) return;

    std::vector<uint8_t> frame = {count};
    // A short reply sends the count and the first half of the payload, e.g. 2 of 5 bytes, then
    // breaks the line if a break is set for this phase.
    if ((spoilt && fault == Fault::ShortReply) || lineBreaksAt(Phase::MidReply)) {
        frame.insert(frame.end(), payload.begin(), half);
        sendBytes(frame, readyAt);
        breakLine(Phase::MidReply, lastOutMs_);
        return;
    }
    uint8_t check = 0;
    for (uint8_t b : payload) check ^= b;
    frame.insert(frame.end(), payload.begin(), payload.end());
    // Under BadCheck the check is XORed with 0x5A so it no longer matches.
    frame.push_back(spoilt ? static_cast<uint8_t>(check ^ 0x5A) : check);
    sendBytes(frame, readyAt);
}

void Bootloader::sendBytes(const std::vector<uint8_t>& bytes, double readyAt, bool ready) {
    for (uint8_t b : bytes) {
        // Bytes queue back to back, each one byte time after the later of readyAt and the previous
        // byte, so queued times keep rising.
        lastOutMs_ = std::max(readyAt, lastOutMs_) + byteMs_;
        out_.push_back({lastOutMs_, b, ready});
    }
}

bool Bootloader::claimFault(Fault kind) {
    // powerOn clears faultDone_, so a fault can fire once in each session.
    if (faultDone_ || scenario_.fault.kind != kind) return false;
    faultDone_ = true;
    return true;
}

double Bootloader::floodByteMs() const {
    return byteMs_ ? byteMs_ : kFloodByteMs;
}

bool Bootloader::lineBreaksAt(Phase phase) const {
    const Fault kind = scenario_.fault.kind;
    // Only PulledCable and Flood break the line, at their configured phase, and only before the
    // fault has been used.
    return (kind == Fault::PulledCable || kind == Fault::Flood) && scenario_.fault.phase == phase &&
           !faultDone_;
}

bool Bootloader::breakLine(Phase phase, double t) {
    if (!lineBreaksAt(phase)) return false;
    faultDone_ = true;
    const Fault kind = scenario_.fault.kind;
    // Breaking cancels any timer and awaited block; bytes already queued still go out.
    setTimer(Timer::None, 0);
    awaiting_.reset();
    // A pulled cable leaves the device dead to input; a flood makes takeDue emit random bytes from
    // t on.
    if (kind == Fault::PulledCable) {
        hungUpAt_ = t;
        state_ = State::Dead;
    } else {
        floodFromMs_ = t;
        state_ = State::Flooding;
    }
    return true;
}

}  // namespace quillet::sim
