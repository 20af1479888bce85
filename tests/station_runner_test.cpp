// The station's production loop without a process or a pseudo-terminal: the
// per-port runner with the real engine and the simulated bootloader behind a
// channel in virtual time, shown through quillet-cli's console. Boards come and go, ports leave and return, the
// board count and the time limit end the run, each case in milliseconds.
// (The programs' own signals, files and exit statuses: cli_test, cli_line_test.)
#include <gtest/gtest.h>
#include <sched.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "cli/outputs/Console.h"
#include "cli/outputs/LogFile.h"
#include "cli/run/ConsoleOutlet.h"
#include "station/PortRunner.h"
#include "station/RunControl.h"
#include "station/StationView.h"
#include "sim/Image.h"
#include "support/BoardLine.h"

namespace quillet::station {
namespace {

using cli::Console;
using cli::ConsoleOutlet;
using cli::LogFile;
using records::ImageInfo;
using namespace std::chrono_literals;
using test::BoardLine;
using Next = BoardLine::Next;
using Outcome = UploadRow::Outcome;

const std::vector<uint8_t> kImage = sim::makeAppImage(700);

BoardLine::Step board(uint32_t serial) {
    BoardLine::Step step{Next::Board, {}};
    step.board.image = kImage;
    step.board.serial = {uint8_t(serial), uint8_t(serial >> 8), uint8_t(serial >> 16),
                         uint8_t(serial >> 24)};
    return step;
}
const BoardLine::Step kGone{Next::Gone, {}};
const BoardLine::Step kBusy{Next::Busy, {}};
const BoardLine::Step kNoBoard{Next::NoBoard, {}};

// Waits for `done`, as long as a busy machine may need; false if it never came.
bool waitFor(const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

std::string readAll(std::FILE* f) {
    std::fflush(f);
    std::rewind(f);
    std::string text;
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
    return text;
}

// The ports of one run, each on its own line and thread, sharing the console
// and the run control as in quillet-cli.
struct Line {
    // `viewed`: the ports' outlet is a StationView over the console's.
    Line(std::vector<std::vector<BoardLine::Step>> scripts, int repeatCount, int count = 0,
         bool viewed = false)
        : control(count) {
        std::vector<std::string> names;
        for (size_t i = 0; i < scripts.size(); ++i) names.push_back("ttyQ" + std::to_string(i));
        console = std::make_unique<Console>(names, log, report, false, out, err);
        outlet = std::make_unique<ConsoleOutlet>(*console, names);
        PortOutlet* portOutlet = outlet.get();
        if (viewed) {
            std::vector<std::string> slots;
            for (size_t i = 0; i < names.size(); ++i) slots.push_back("Slot " + std::to_string(i + 1));
            view = std::make_unique<StationView>(slots, outlet.get(), 3);
            portOutlet = view.get();
        }
        RunSettings settings;
        settings.baud = 921600;
        settings.image = ImageInfo{"app.cry", kImage.size(), "0", false};
        settings.imageBytes = protocol::ChosenImage::of(kImage);
        settings.repeat = true;
        settings.repeatCount = repeatCount;
        for (size_t i = 0; i < scripts.size(); ++i) {
            auto& port = ports.emplace_back(std::make_unique<BoardLine>(scripts[i]));
            runners.push_back(std::make_unique<PortRunner>(
                *portOutlet, i, names[i], settings, control, [&port] { return port->end(); },
                *port));
        }
        for (auto& r : runners) threads.emplace_back([&r] { r->run(); });
    }
    ~Line() {
        control.requestStop(StopReason::Signal);
        join();
        std::fclose(out);
        std::fclose(err);
    }
    void join() {
        for (auto& t : threads)
            if (t.joinable()) t.join();
    }
    std::vector<UploadRow> rows(size_t port = 0) const { return runners.at(port)->rows(); }
    // The console writes stdout and stderr on threads of its own: what it
    // queued is let out first.
    std::string errText() {
        console->flush();
        return readAll(err);
    }
    std::string outText() {
        console->flush();
        return readAll(out);
    }

    RunControl control;
    LogFile log, report;
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    std::unique_ptr<Console> console;
    std::unique_ptr<ConsoleOutlet> outlet;
    std::unique_ptr<StationView> view;
    std::vector<std::unique_ptr<BoardLine>> ports;
    std::vector<std::unique_ptr<PortRunner>> runners;
    std::vector<std::thread> threads;
};

std::vector<uint32_t> serialsOf(const std::vector<UploadRow>& rows) {
    std::vector<uint32_t> serials;
    for (const auto& r : rows) serials.push_back(r.serialNumber.value_or(0));
    return serials;
}

TEST(CliRunner, RepeatTakesBoardAfterBoardAndWaitsInVainSilently) {
    Line line({{board(101), kNoBoard, kNoBoard, board(102), board(103)}}, 3);
    line.join();

    const auto rows = line.rows();
    ASSERT_EQ(rows.size(), 3u);
    for (const auto& r : rows) EXPECT_EQ(r.outcome, Outcome::Finished) << r.number;
    EXPECT_EQ(serialsOf(rows), (std::vector<uint32_t>{101, 102, 103}));
    EXPECT_EQ(line.runners[0]->state(), PortState::Stopped);
    // Each board got the whole image; the waits in vain left nothing in the log.
    BoardLine& port = *line.ports[0];
    port.boards.push_back(port.device->record());
    EXPECT_EQ(port.boards.size(), 3u);
    for (const auto& b : port.boards) EXPECT_EQ(b.uploadsCompleted(), 1);
    const std::string out = line.outText();
    EXPECT_EQ(out.find("Error:"), std::string::npos) << out;
    EXPECT_EQ(line.errText().find("Error"), std::string::npos);
}

TEST(CliRunner, APortThatLeavesIsWaitedForAndTakesTheNextBoardWhenItReturns) {
    struct Case {
        const char* name;
        BoardLine::Step away;
        PortState state;
        const char* said;
    };
    for (const Case& c :
         {Case{"unplugged", kGone, PortState::PortGone,
               "port ttyQ0 is gone; waiting for it to come back."},
          Case{"taken by another program", kBusy, PortState::PortBusy,
               "port ttyQ0 cannot be opened now (the port is in use by minicom (PID 4242)); "
               "trying again."}}) {
        SCOPED_TRACE(c.name);
        Line line({{board(1), c.away, c.away, board(2)}}, 2);
        // Away twice: said once, tried again on each change of the system's ports.
        for (int i = 1; i <= 2; ++i) {
            ASSERT_TRUE(waitFor([&] {
                return line.runners[0]->state() == c.state && line.ports[0]->openings == 1 + i;
            }));
            line.control.portsChanged();
        }
        line.join();

        const auto rows = line.rows();
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_EQ(serialsOf(rows), (std::vector<uint32_t>{1, 2}));
        EXPECT_EQ(rows[1].outcome, Outcome::Finished);
        const std::string err = line.errText();
        EXPECT_EQ(err,
                  "quillet-cli: " + std::string(c.said) + "\nquillet-cli: port ttyQ0 is back.\n")
            << err;
    }
}

// What a station window or page shows of the same run: each slot's last
// board, the port that went away, the totals and the last boards.
TEST(StationViewTest, SlotsAndTotalsFollowTheBoardsOfEveryPort) {
    BoardLine::Step faulty = board(202);
    faulty.board.segmentStatus = {3};  // the device refuses the segment
    Line line({{board(101), board(102), kGone, board(103)}, {board(201), faulty}}, 3, 0, true);
    ASSERT_TRUE(waitFor([&] { return line.runners[0]->state() == PortState::PortGone; }));
    ASSERT_TRUE(waitFor([&] {
        return line.view->snapshot(false).slots[0].phase == SlotView::Phase::PortGone;
    }));
    line.control.portsChanged();
    ASSERT_TRUE(waitFor([&] { return line.rows(0).size() == 3 && line.rows(1).size() == 2; }));
    line.control.requestStop(StopReason::Signal);
    line.join();

    const StationSnapshot s = line.view->snapshot();
    ASSERT_EQ(s.slots.size(), 2u);
    const SlotView& one = s.slots[0];
    const SlotView& two = s.slots[1];
    EXPECT_EQ(one.name, "Slot 1");
    EXPECT_EQ(one.port, "ttyQ0");
    EXPECT_EQ(one.phase, SlotView::Phase::Finished);
    EXPECT_EQ(one.serialNumber, 103u);
    EXPECT_EQ(one.newApplication, "New Application");
    EXPECT_EQ(one.boards, 3);
    EXPECT_EQ(one.note, "port ttyQ0 is back.");
    EXPECT_EQ(two.phase, SlotView::Phase::Failed);
    EXPECT_EQ(two.serialNumber, 202u);
    EXPECT_EQ(two.result, "failed");
    EXPECT_NE(two.code, 0);
    EXPECT_EQ(two.passed, 1);
    EXPECT_EQ(two.failed, 1);

    EXPECT_EQ(s.totals.passed, 4);
    EXPECT_EQ(s.totals.failed, 1);
    EXPECT_EQ(s.totals.failedByCode, (std::map<uint16_t, int>{{two.code, 1}}));
    ASSERT_TRUE(s.totals.yield);
    EXPECT_DOUBLE_EQ(*s.totals.yield, 0.8);
    EXPECT_TRUE(s.totals.medianCycleSeconds);
    // The last three boards, oldest first; each board's record as committed.
    ASSERT_EQ(s.recent.size(), 3u);
    EXPECT_EQ(s.recent.back().record.result,
              s.recent.back().slot == 1 ? "failed" : "finished");
    for (const auto& b : s.recent) EXPECT_TRUE(b.record.facts.serialNumber);

    line.view->restartTotals();
    const StationSnapshot again = line.view->snapshot();
    EXPECT_EQ(again.totals.passed + again.totals.failed, 0);
    EXPECT_FALSE(again.totals.yield);
    EXPECT_TRUE(again.recent.empty());
    EXPECT_EQ(again.slots[1].phase, SlotView::Phase::Failed);
    EXPECT_GT(again.version, s.version);
}

#ifdef SCHED_BATCH
// Forwards to a line's end and notes the scheduling class of each write's thread.
class ClassNoting : public serial::Channel {
  public:
    ClassNoting(std::unique_ptr<serial::Channel> inner, std::vector<std::pair<uint32_t, int>>& seen)
        : inner_(std::move(inner)), seen_(seen) {}
    serial::OpenResult createcom(const std::string& path, uint32_t baud, uint8_t parity,
                                 uint8_t dataBits, uint8_t stopBits) override {
        return inner_->createcom(path, baud, parity, dataBits, stopBits);
    }
    bool comtimeouts(uint32_t readConstantMs) override {
        return inner_->comtimeouts(readConstantMs);
    }
    int readOnce(uint8_t* buf, int count) override { return inner_->get(buf, count); }
    bool closecom() override { return inner_->closecom(); }
    void clearRts() override { inner_->clearRts(); }
    void setDtr() override { inner_->setDtr(); }
    void purge() override { inner_->purge(); }
    uint32_t writeOnce(const uint8_t* data, uint32_t n) override {
        seen_.emplace_back(n, sched_getscheduler(0));
        return inner_->writeOnce(data, n);
    }

  private:
    std::unique_ptr<serial::Channel> inner_;
    std::vector<std::pair<uint32_t, int>>& seen_;
};

// The image's blocks go out from a thread that lets the kernel's worker
// finish first; the sync byte before them and the commands after them from
// the thread as it was, so catching the next board keeps its timing.
TEST(CliRunner, OnlyTheImagesBlocksGoOutAsThroughput) {
    const int before = sched_getscheduler(0);
    LogFile log, report;
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    ASSERT_TRUE(out && err);
    Console console({"ttyQ0"}, log, report, false, out, err);
    ConsoleOutlet outlet(console, {"ttyQ0"});
    std::vector<std::pair<uint32_t, int>> seen;
    BoardLine port({board(8)});
    RunControl control(1);
    RunSettings settings;
    settings.baud = 921600;
    settings.image = ImageInfo{"app.cry", kImage.size(), "0", false};
    settings.imageBytes = protocol::ChosenImage::of(kImage);
    PortRunner runner(
        outlet, 0, "ttyQ0", settings, control,
        [&] { return std::make_unique<ClassNoting>(port.end(), seen); }, port);
    std::thread([&] { runner.run(); }).join();
    ASSERT_EQ(runner.rows().size(), 1u);
    ASSERT_EQ(runner.rows()[0].outcome, Outcome::Finished);
    size_t blocks = 0;
    for (const auto& [n, policy] : seen) {
        if (n > 1) {
            ++blocks;
            EXPECT_EQ(policy, SCHED_BATCH) << n << "-byte block";
        }
    }
    EXPECT_GT(blocks, 1u);
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen.front().second, SCHED_OTHER) << "the sync byte";
    EXPECT_EQ(seen.back().second, SCHED_OTHER) << "the last command";
    EXPECT_EQ(sched_getscheduler(0), before);
    console.flush();
    std::fclose(out);
    std::fclose(err);
}
#endif

TEST(CliRunner, TheBoardCountEndsEveryPortAndLeavesFurtherBoardsAlone) {
    const std::vector<BoardLine::Step> fiveBoards = {board(1), board(2), board(3), board(4),
                                                     board(5)};
    Line line({fiveBoards, fiveBoards}, 0, 3);
    line.join();

    EXPECT_EQ(line.control.reason(), StopReason::Count);
    int finished = 0;
    for (size_t p = 0; p < 2; ++p)
        for (const auto& r : line.rows(p)) finished += r.outcome == Outcome::Finished ? 1 : 0;
    EXPECT_EQ(finished, 3);
    // No board beyond the count heard a byte from the host.
    int answered = 0;
    for (auto& port : line.ports) {
        if (port->device) port->boards.push_back(port->device->record());
        for (const auto& b : port->boards) answered += b.received.empty() ? 0 : 1;
    }
    EXPECT_EQ(answered, 3);
}

TEST(CliRunner, TheTimeLimitEndsTheRunOnceNoBoardIsUnderWay) {
    // The time limit itself: a board under way holds it off.
    {
        RunControl control;
        ASSERT_TRUE(control.claimBoard());
        EXPECT_FALSE(control.stopWhenIdleFor(0ms));
        control.boardEnded();
        EXPECT_TRUE(control.stopWhenIdleFor(0ms));
        EXPECT_FALSE(control.stopWhenIdleFor(0ms));  // stopped once
        EXPECT_EQ(control.reason(), StopReason::TimeLimit);
        EXPECT_FALSE(control.claimBoard());
    }
    // A line with two boards and then none: the waits in vain end with the
    // limit, as quillet-cli's supervision asks it.
    Line line({{board(7), board(8)}}, 0);
    ASSERT_TRUE(waitFor([&] { return line.rows().size() >= 2; }));
    ASSERT_TRUE(waitFor([&] { return line.control.stopWhenIdleFor(50ms); }));
    line.join();
    EXPECT_EQ(line.control.reason(), StopReason::TimeLimit);
    EXPECT_EQ(serialsOf(line.rows()), (std::vector<uint32_t>{7, 8}));
    EXPECT_EQ(line.runners[0]->state(), PortState::Stopped);
}

}  // namespace
}  // namespace quillet::station
