// A production-line port in virtual time: every opening of the port takes the
// next step of a script (a board powered on, the port gone or taken by
// another program, no board at all), so that a runner's repeat loop runs a
// whole shift in milliseconds. After the script, the port is open and no
// board comes.
#pragma once

#include <atomic>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/Bootloader.h"
#include "support/FakeChannel.h"

namespace quillet::test {

class BoardLine : public FakeChannel {
  public:
    enum class Next { Board, Gone, Busy, NoBoard };
    struct Step {
        Next next = Next::NoBoard;
        sim::Scenario board{};  // for Next::Board
    };

    explicit BoardLine(std::vector<Step> script) : script_(script.begin(), script.end()) {
        onWrite = [this](const uint8_t* p, size_t n) {
            if (!device) return;
            device->hostWrote(p, n, now);
            collect(now);
        };
    }

    // The board now on the line, and the records of those that went before.
    std::optional<sim::Bootloader> device;
    std::vector<sim::HostSeen> boards;
    std::atomic<int> openings{0};  // read by the test while a runner opens

    serial::OpenResult createcom(const std::string& p, uint32_t baud, uint8_t parity,
                                 uint8_t dataBits, uint8_t stopBits) override {
        ++openings;
        if (device) boards.push_back(device->record());
        device.reset();
        purge();
        const Step step = script_.empty() ? Step{} : script_.front();
        if (!script_.empty()) script_.pop_front();
        opens = step.next == Next::Board || step.next == Next::NoBoard;
        serial::OpenResult opened = FakeChannel::createcom(p, baud, parity, dataBits, stopBits);
        if (step.next == Next::Gone)
            opened = serial::OpenResult::failed(serial::OpenFailure::NoSuchPort,
                                                "open /dev/" + p + ": No such file or directory");
        else if (step.next == Next::Busy)
            opened = serial::OpenResult::failed(serial::OpenFailure::InUse,
                                                "the port is in use by minicom (PID 4242)");
        else if (step.next == Next::Board) {
            device.emplace(step.board);
            device->start(now);
        }
        return opened;
    }

    // A channel for a runner, which owns it: every call goes to this line.
    std::unique_ptr<serial::Channel> end();

  protected:
    std::optional<double> deviceNext() override {
        return device ? device->nextDueMs() : std::nullopt;
    }
    void deviceRun(double t) override {
        if (!device) return;
        device->advance(t);
        collect(t);
    }

  private:
    void collect(double t) {
        for (const auto& b : device->takeDue(t, SIZE_MAX)) replyAt({b.value}, b.atMs);
    }

    std::deque<Step> script_;
};

namespace detail {
class LineEnd : public serial::Channel {
  public:
    explicit LineEnd(BoardLine& line) : line_(line) {}
    serial::OpenResult createcom(const std::string& path, uint32_t baud, uint8_t parity,
                                 uint8_t dataBits, uint8_t stopBits) override {
        return line_.createcom(path, baud, parity, dataBits, stopBits);
    }
    bool comtimeouts(uint32_t readConstantMs) override { return line_.comtimeouts(readConstantMs); }
    int readOnce(uint8_t* buf, int count) override { return line_.get(buf, count); }
    bool closecom() override { return line_.closecom(); }
    void clearRts() override { line_.clearRts(); }
    void setDtr() override { line_.setDtr(); }
    void purge() override { line_.purge(); }

  protected:
    uint32_t writeOnce(const uint8_t* data, uint32_t n) override {
        line_.setChunk(n);
        return line_.send(data, n) ? n : 0;
    }

  private:
    BoardLine& line_;
};
}  // namespace detail

inline std::unique_ptr<serial::Channel> BoardLine::end() {
    return std::make_unique<detail::LineEnd>(*this);
}

}  // namespace quillet::test
