// The station window on a real desktop (Xvfb and openbox), driven by keys as
// an operator drives it, against simulated devices on pseudo-terminals that
// power on again after each board: rounds of boards, a faulty device among
// healthy ones, a port pulled and plugged in again, Stop and closing during
// a boot update, the totals and the records read back against what the
// devices saw.
#include <gtest/gtest.h>

#include <QApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QFile>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/station/StationSettings.h"
#include "app/station/StationWindow.h"
#include "protocol/UploadError.h"
#include "records/SqliteStore.h"
#include "sim/Image.h"
#include "sim/PtySimulator.h"
#include "support/DesktopProgram.h"
#include "support/WindowTestSupport.h"

namespace quillet::app::station {
namespace {

using Phase = quillet::station::SlotView::Phase;

constexpr int kDpi = 96;

test::Desktop& desktop() {
    return test::programDesktop(kDpi);
}
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new test::DesktopEnding(kDpi));

QApplication& desktopApplication() {
    return test::desktopApplication(kDpi);
}

class StationTest : public ::testing::Test {
  protected:
    StationTest() {
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
        qputenv("QUILLET_DB", QFile::encodeName(dbPath()));
        // The names were asked at an earlier start.
        StationSettings s;
        s.operatorName = "Ana";
        s.stationName = "Line 1";
        s.namesAsked = true;
        s.speed = 2;  // 921600
        EXPECT_TRUE(s.save());
    }
    ~StationTest() override { qunsetenv("QUILLET_DB"); }

    void SetUp() override { ASSERT_TRUE(desktop().ok()); }

    QString dbPath() const { return files.filePath("station.sqlite"); }
    QString writeImage(const std::vector<uint8_t>& image) {
        const QString path = files.filePath(QStringLiteral("image%1.cry").arg(images++));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(reinterpret_cast<const char*>(image.data()), qint64(image.size()));
        return path;
    }
    // A device on `name` that powers on again after each board.
    std::unique_ptr<sim::PtySimulator> device(const std::string& name, sim::Scenario scenario,
                                              double powerOnMs = 100) {
        scenario.powerOnAgain = true;
        scenario.powerOnDelayMs = powerOnMs;
        scenario.readyIntervalMs = 100;
        auto sim = std::make_unique<sim::PtySimulator>(scenario);
        sim->publish(name);
        sim->start();
        return sim;
    }
    // The window shown, active, set up with these ports and this image.
    std::unique_ptr<StationWindow> station(const std::vector<std::string>& ports,
                                           const QString& image) {
        auto w = std::make_unique<StationWindow>(test::privatePorts());
        w->show();
        w->applyStart({ports, image.toStdString(), false});
        EXPECT_TRUE(test::Desktop::frameOf(w->winId()));
        w->activateWindow();
        EXPECT_TRUE(test::waitUntil([&] { return w->isActiveWindow(); }));
        return w;
    }
    // A key as the X server gives it to the focused window.
    static void key(const char* name) { ASSERT_TRUE(test::Desktop::run("xdotool", {"key", name})); }
    static quillet::station::SlotView slot(const StationWindow& w, size_t i) {
        return w.snapshot().slots.at(i);
    }
    std::vector<records::Record> records() {
        records::SqliteStore store(dbPath().toStdString());
        return store.find({});
    }

    QApplication& app = desktopApplication();
    QTemporaryDir config, files;
    int images = 0;
};

// Eight slots, three rounds and more: the faulty device's tile says FAIL with
// its code, what it means and what to do, while the others go on; a port
// pulled in the middle shows as gone and is taken back once plugged in; Stop
// ends the run with nothing cut; the totals, the tiles and the records agree
// with what the devices saw.
TEST_F(StationTest, RoundsWithAFaultyDeviceAndAPulledPort) {
    const std::vector<uint8_t> image = sim::makeAppImage(6000);
    constexpr size_t kSlots = 8, kFaulty = 2, kPulled = 5;
    std::vector<std::string> ports;
    std::vector<std::unique_ptr<sim::PtySimulator>> sims;
    std::map<std::string, int> doneBefore;  // boards of a device unplugged for good
    // The pulled port's boards come slowly: it is pulled between two.
    const auto powerOnMs = [&](size_t i) { return i == kPulled ? 3000.0 : 100.0; };
    const uint16_t kCode = protocol::kSegmentStatus + 3;
    const auto scenarioOf = [&](size_t i) {
        sim::Scenario s;
        s.image = image;
        s.serial = {uint8_t(0x10 + i), 0x00, 0x34, 0x12};
        if (i == kFaulty) {
            s.fault.kind = sim::Fault::BadStatus;
            s.idleResetMs = 600;  // a rejected board is powered off and on again
        }
        return s;
    };
    for (size_t i = 0; i < kSlots; ++i) {
        ports.push_back("ttyST" + std::to_string(i));
        sims.push_back(device(ports.back(), scenarioOf(i), powerOnMs(i)));
    }
    auto w = station(ports, writeImage(image));
    ASSERT_EQ(w->tiles().size(), kSlots);
    EXPECT_TRUE(w->imageLabel()->text().contains("6000 bytes"));

    key("F5");  // Start
    ASSERT_TRUE(test::waitUntil([&] { return w->running(); }));
    const auto passed = [&](size_t i) { return slot(*w, i).passed; };
    // Round one everywhere, then the port is pulled.
    ASSERT_TRUE(test::waitUntil(
        [&] {
            for (size_t i = 0; i < kSlots; ++i)
                if (i != kFaulty && passed(i) < 1) return false;
            return slot(*w, kFaulty).failed >= 1;
        },
        60000));
    ASSERT_TRUE(test::waitUntil([&] { return slot(*w, kPulled).phase == Phase::Finished; }));
    // The window counts a board once "Finished." is logged, right after the
    // restart command went out; the device counts it once that command has
    // come in, which on a busy machine can be later: it is pulled after that.
    const int pulledPassed = passed(kPulled);
    ASSERT_TRUE(sims[kPulled]->waitForUploads(pulledPassed, std::chrono::seconds(30)));
    doneBefore[ports[kPulled]] = sims[kPulled]->uploadsCompleted();
    sims[kPulled].reset();
    ASSERT_TRUE(test::waitUntil([&] { return slot(*w, kPulled).phase == Phase::PortGone; }));
    // The tile shows it at its next look (ten a second).
    EXPECT_TRUE(test::waitUntil([&] { return w->tiles()[kPulled]->statusText() == "PORT GONE"; }));
    sims[kPulled] = device(ports[kPulled], scenarioOf(kPulled), powerOnMs(kPulled));
    ASSERT_TRUE(test::waitUntil([&] { return slot(*w, kPulled).phase != Phase::PortGone; }));

    // Three rounds in all.
    ASSERT_TRUE(test::waitUntil(
        [&] {
            for (size_t i = 0; i < kSlots; ++i)
                if (i != kFaulty && passed(i) < 3) return false;
            return slot(*w, kFaulty).failed >= 3;
        },
        120000));
    EXPECT_EQ(slot(*w, kFaulty).passed, 0);
    // Between two of its boards the faulty slot's tile says why the last failed.
    const StationTile& tile = *w->tiles()[kFaulty];
    ASSERT_TRUE(test::waitUntil([&] { return tile.statusText().startsWith("FAIL"); }, 60000));
    EXPECT_EQ(tile.statusText(), QStringLiteral("FAIL  code %1").arg(kCode));
    EXPECT_TRUE(tile.description().contains("rejected a segment with its status 3. Check that the "
                                            "image is meant for this device"))
        << tile.description().toStdString();

    key("shift+F5");  // Stop
    ASSERT_TRUE(test::waitUntil([&] { return !w->running(); }, 60000));
    EXPECT_TRUE(w->startButton()->isEnabled());

    // What the devices saw, board by board, against the totals and the records
    // (once each device has taken in the last restart command the window sent).
    const auto snap = w->snapshot();
    for (size_t i = 0; i < kSlots; ++i)
        EXPECT_TRUE(sims[i]->waitForUploads(snap.slots[i].passed - doneBefore[ports[i]],
                                            std::chrono::seconds(30)))
            << ports[i];
    int devicesDone = 0;
    std::map<std::string, int> finishedByPort;
    for (size_t i = 0; i < kSlots; ++i) {
        const int n = sims[i]->uploadsCompleted() + doneBefore[ports[i]];
        devicesDone += n;
        EXPECT_EQ(snap.slots[i].passed, n) << ports[i];
        EXPECT_EQ(snap.slots[i].phase, Phase::Stopped) << ports[i];
    }
    EXPECT_EQ(snap.totals.passed, devicesDone);
    EXPECT_EQ(snap.totals.failed, snap.slots[kFaulty].failed);
    EXPECT_GE(snap.totals.failed, 3);
    EXPECT_EQ(snap.totals.failedByCode.at(kCode), snap.slots[kFaulty].failed);
    EXPECT_TRUE(w->totalsSinceStart()->text().startsWith(
        QStringLiteral("%1 passed, %2 failed").arg(devicesDone).arg(snap.totals.failed)))
        << w->totalsSinceStart()->text().toStdString();
    const auto all = records();
    int finished = 0, failed = 0;
    for (const auto& r : all) {
        const records::Json f = r.json();
        EXPECT_EQ(f["operator"], "Ana");
        EXPECT_EQ(f["station"], "Line 1");
        EXPECT_EQ(f["program"], "quillet 0.0.1.2");
        if (f["result"] == "finished") {
            ++finished;
            ++finishedByPort[f["port"].get<std::string>()];
            EXPECT_EQ(f["new_application"], "New Application");
        } else {
            ++failed;
            EXPECT_EQ(f["port"], ports[kFaulty]);
            EXPECT_EQ(f["code"], kCode);
        }
    }
    EXPECT_EQ(finished, devicesDone);
    EXPECT_EQ(failed, snap.totals.failed);
    for (size_t i = 0; i < kSlots; ++i)
        EXPECT_EQ(finishedByPort[ports[i]], snap.slots[i].passed) << ports[i];
}

// With 32 slots sending, the window's thread answers a key at once: a Tab
// key press posted to the focused tile moves the focus to the next tile
// (the answer), timed from the moment the key was posted to the moment the
// focus moved, twenty presses while the images go out.
TEST_F(StationTest, KeyAnsweredWhileThirtyTwoSlotsSend) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "an answer time means nothing in the sanitizer build; the normal build measures it";
#endif
    const std::vector<uint8_t> image = sim::makeAppImage(131072);
    constexpr size_t kSlots = 32;
    std::vector<std::string> ports;
    std::vector<std::unique_ptr<sim::PtySimulator>> sims;
    for (size_t i = 0; i < kSlots; ++i) {
        sim::Scenario s;
        s.image = image;
        s.baud = 921600;
        s.serial = {uint8_t(i), 0x01, 0x34, 0x12};
        ports.push_back("ttyKEY" + std::to_string(i));
        sims.push_back(device(ports.back(), s));
    }
    auto w = station(ports, writeImage(image));
    key("F5");
    ASSERT_TRUE(test::waitUntil([&] {
        size_t sending = 0;
        for (const auto& v : w->snapshot().slots) sending += v.phase == Phase::Sending ? 1 : 0;
        return sending >= kSlots / 2;
    }, 120000));
    w->tiles()[0]->setFocus();
    ASSERT_TRUE(test::waitUntil([&] { return QApplication::focusWidget() == w->tiles()[0]; }));

    using Clock = std::chrono::steady_clock;
    std::vector<double> answers;  // ms
    std::atomic<int64_t> postedAt{0};
    const auto conn = QObject::connect(&app, &QApplication::focusChanged, [&](QWidget*, QWidget*) {
        const int64_t at = postedAt.exchange(0);
        if (at)
            answers.push_back(
                std::chrono::duration<double, std::milli>(Clock::now().time_since_epoch()).count() -
                double(at) / 1e6);
    });
    QEventLoop loop;
    int sendingAtEnd = 0;
    std::thread presser([&] {
        for (int i = 0; i < 20; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            QWidget* target = QApplication::focusWidget();
            if (!target) continue;
            postedAt = std::chrono::duration_cast<std::chrono::nanoseconds>(
                           Clock::now().time_since_epoch())
                           .count();
            QCoreApplication::postEvent(target,
                                        new QKeyEvent(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier));
            QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyRelease, Qt::Key_Tab,
                                                              Qt::NoModifier));
            // The next press only once this one is answered (or plainly never
            // will be): a slow answer is measured as slow, not merged with the
            // next press's.
            const auto givenUp = Clock::now() + std::chrono::seconds(5);
            while (postedAt.load() != 0 && Clock::now() < givenUp)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            postedAt = 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
    });
    loop.exec();
    presser.join();
    QObject::disconnect(conn);
    for (const auto& v : w->snapshot().slots) sendingAtEnd += v.phase == Phase::Sending ? 1 : 0;

    ASSERT_GE(answers.size(), 15u);
    std::vector<double> sorted = answers;
    std::sort(sorted.begin(), sorted.end());
    const double median = sorted[sorted.size() / 2], worst = sorted.back();
    std::printf("key press answered: median %.1f ms, worst %.1f ms, %zu presses, %d slots still "
                "sending at the end\n",
                median, worst, sorted.size(), sendingAtEnd);
    RecordProperty("median_ms", std::to_string(median));
    RecordProperty("worst_ms", std::to_string(worst));
    EXPECT_LE(median, 100.0);

    key("shift+F5");
    ASSERT_TRUE(test::waitUntil([&] { return !w->running(); }, 120000));
}

// A boot image: one confirmation for the whole run, naming the slots; Stop or
// closing the window (as SIGTERM and SIGHUP do) while the bootloaders are
// being replaced lets every one of them finish, then the run ends.
struct BootStop {
    const char* name;
    bool close;  // the window closed instead of Stop
};

class BootStopTest : public StationTest, public ::testing::WithParamInterface<BootStop> {};

TEST_P(BootStopTest, BootUpdateRunsToItsEnd) {
    const std::vector<uint8_t> image = sim::makeBootImage(40000, 20000);
    sim::Scenario scenario;
    scenario.image = image;
    scenario.baud = 115200;  // paced: the upload takes a while
    scenario.restartAckDelayMs = 400;
    auto a = device("ttyBT0", scenario);
    auto b = device("ttyBT1", scenario);
    auto w = station({"ttyBT0", "ttyBT1"}, writeImage(image));

    // The confirmation runs its own loop: it is answered from a timer, with
    // Enter (Yes, the default) as the operator would.
    QString asked;
    QTimer answer;
    answer.setInterval(20);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !asked.isEmpty() || !box->isActiveWindow()) return;
        asked = box->text();
        key("Return");
    });
    answer.start();
    key("F5");
    ASSERT_TRUE(test::waitUntil([&] { return w->running(); }, 60000));
    answer.stop();
    EXPECT_TRUE(asked.contains("2 slots will get a new bootloader")) << asked.toStdString();
    EXPECT_TRUE(asked.contains("Boot Upgrade File Selected!!! Continue?"));
    std::string seen;  // the phases last seen, for a failure
    ASSERT_TRUE(test::waitUntil(
        [&] {
            const auto s = w->snapshot();
            seen = std::string(quillet::station::phaseName(s.slots[0].phase)) + ", " +
                   quillet::station::phaseName(s.slots[1].phase);
            return s.slots[0].phase == Phase::Sending && s.slots[1].phase == Phase::Sending;
        },
        60000))
        << "the slots were last " << seen << "; the devices powered on " << a->powerOns()
        << " and " << b->powerOns() << " times";
    bool ended = false;
    QObject::connect(w.get(), &StationWindow::runEnded, [&] { ended = true; });
    if (GetParam().close) w->close();
    else key("shift+F5");
    ASSERT_TRUE(test::waitUntil([&] { return ended; }, 120000));
    EXPECT_EQ(a->uploadsCompleted(), 1);
    EXPECT_EQ(b->uploadsCompleted(), 1);
    EXPECT_EQ(w->isVisible(), !GetParam().close);
    const auto all = records();
    ASSERT_EQ(all.size(), 2u);
    for (const auto& r : all) {
        EXPECT_EQ(r.result, "finished");
        EXPECT_EQ(r.json()["new_boot_version"], "QBL 2.5.0") << r.json().dump();
    }
}

INSTANTIATE_TEST_SUITE_P(Station, BootStopTest,
                         ::testing::Values(BootStop{"Stop", false}, BootStop{"Close", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quillet::app::station
