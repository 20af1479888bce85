// The simulated device's serial bootloader as pure logic: bytes from the host
// go in with the time they were written, bytes for the host come out with the
// time at which each is on the line. It has no clock and does no I/O of its
// own, so the same device runs in real time on a pseudo-terminal
// (PtySimulator) or in virtual time behind a fake channel, and given the same
// inputs at the same times it always answers the same.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <random>
#include <vector>

#include "sim/HostSeen.h"
#include "sim/Image.h"
#include "sim/RequestPlan.h"
#include "sim/Scenario.h"

namespace quillet::sim {

struct OutByte {
    double atMs = 0;  // the byte has fully arrived at the host's end of the line
    uint8_t value = 0;
    bool ready = false;   // a 'Z' ready marker: a line delivers it to nobody if the
                          // host is not listening, so a driver may drop earlier
                          // bytes the host has not read yet before it
    bool repeat = false;  // a ready marker after an earlier one of the same wait:
                          // if the host read that one, its sync byte may be on
                          // the way, and this one would be read as the answer
                          // (a driver that can tell then holds it back and
                          // calls readyTaken())
    bool syncAnswer = false;  // the answer to the first sync byte of a power-on
};

class Bootloader {
  public:
    explicit Bootloader(Scenario scenario);

    // Power on. Starts the first upload record.
    void start(double nowMs);
    // The host wrote these bytes at nowMs (with pacing they come in one byte
    // time apart, from when the line is free). Runs due timers first.
    void hostWrote(const uint8_t* data, size_t size, double nowMs);
    // Runs the timers due by nowMs (ready markers, restart acknowledge, power-on).
    void advance(double nowMs);
    // The repeated-'Z' contract. While waiting for the sync byte the device
    // says 'Z' again and again. A repeat must never cross the host's answer:
    // if the host has read an earlier 'Z', its 0xFF may already be on the
    // way, and a 'Z' read after it would be taken as the device's reply. So a
    // driver, before it delivers a repeat (OutByte::repeat) and with nothing
    // else pending, takes back any byte the host has not read; when the host
    // has read them all, the driver does not deliver the repeat and calls
    // readyTaken(), which holds the next 'Z' back for Scenario::readyHoldMs.
    // Exactly one side then gets each byte.
    void readyTaken(double nowMs);
    // A driver handed the OutByte::syncAnswer byte to the line at nowMs.
    void syncAnswered(double nowMs);
    // Removes and returns at most maxBytes bytes that are on the line by nowMs.
    std::vector<OutByte> takeDue(double nowMs, size_t maxBytes = 4096);
    // The earliest time at which advance() or takeDue() has something to do;
    // none when the device waits only for the host.
    std::optional<double> nextDueMs() const;
    // With pacing: the time until which the device is still taking in bytes
    // already written. A real-time driver holds back reading until then.
    double rxBusyUntilMs() const { return rxFreeMs_; }

    // The cable was pulled at hungUpAtMs(): nothing goes in or out after it
    // (bytes queued before it still come out of takeDue()).
    bool hungUp() const { return hungUpAt_.has_value(); }
    double hungUpAtMs() const { return hungUpAt_.value_or(0); }

    const HostSeen& record() const { return record_; }
    const Scenario& scenario() const { return scenario_; }

  private:
    enum class State {
        Off,
        WaitingSync,
        Commands,
        Transfer,
        RestartWait,
        Done,
        Mute,
        Dead,
        Flooding
    };
    enum class Stage { Bootloader, Updater, NewBoot };
    enum class Timer { None, Ready, RestartAck, PowerOn };
    struct Awaiting {
        uint32_t offset = 0;
        uint16_t length = 0;
        uint32_t got = 0;
        size_t request = 0;
    };

    void powerOn(double t);
    void fireTimer();
    std::optional<double> idleDeadline() const;
    void receive(uint8_t b, double t);
    void onSync(double t);
    void onFrameByte(uint8_t b, double t);
    void obey(const CommandSeen& command, double t);
    void onRestart(double t);
    void beginTransfer(double readyAt);
    void sendNextRequest(double readyAt);
    void sendStatus(double readyAt);
    void onBlockByte(uint8_t b, double t);
    void sendFrame(Reply kind, const std::vector<uint8_t>& payload, double readyAt);
    void sendBytes(const std::vector<uint8_t>& bytes, double readyAt, bool ready = false);
    bool claimFault(Fault kind);
    bool lineBreaksAt(Phase phase) const;
    // Pulls the cable or starts the flood if the fault strikes at this phase.
    bool breakLine(Phase phase, double t);
    void setTimer(Timer timer, double at);
    double floodByteMs() const;
    UploadSeen& upload() { return record_.uploads.back(); }
    SegmentSeen& segment() { return upload().segments.back(); }

    Scenario scenario_;
    ImageLayout layout_;
    double byteMs_ = 0;  // line time of one byte; 0 without pacing
    std::mt19937 rng_;
    HostSeen record_;

    std::deque<OutByte> out_;
    double lastOutMs_ = 0;  // the last queued byte is on the line
    double rxFreeMs_ = 0;
    double lastInMs_ = 0;
    double readMs_ = 0;  // when the driver read the bytes being taken in
    std::optional<double> hungUpAt_;
    double floodFromMs_ = 0;

    State state_ = State::Off;
    Stage stage_ = Stage::Bootloader;
    bool secondSync_ = false;
    bool faultDone_ = false;  // the fault strikes once per power-on
    Timer timer_ = Timer::None;
    double timerAtMs_ = 0;
    int readyLeft_ = 0;
    int readySent_ = 0;  // ready markers of the current wait for a sync byte

    std::vector<uint8_t> frame_;
    double frameStartMs_ = 0;
    uint8_t selected_ = 0;
    size_t selections_ = 0;
    std::vector<Block> plan_;
    size_t planIndex_ = 0;
    std::optional<Awaiting> awaiting_;
    std::vector<bool> filled_;
};

}  // namespace quillet::sim
