// The station window of the Windows build (quillet.exe --station) under Wine
// as an operator on a production line uses it: on a private X desktop with a
// window manager, in a fresh prefix, four slots on COM5 to COM8, each a
// device simulator that powers on again 5 s after every board (the next
// board: Stop usually comes before it, so there is one round).
//   OneRoundOfFourBoards  started as a line's Start-menu link starts it (the
//       ports and the image on the command line), armed with F5: the names
//       asked once and typed in; every slot takes its board; Stop
//       (Shift+F5) lets the boards under way finish; every device took the
//       image byte for byte; the window's totals, and the records in
//       %LOCALAPPDATA%\Quillet\records.sqlite (read back with
//       quillet-cli.exe --history), agree board by board with what each
//       device saw, its serial number, port, operator and station.
//   LogOffWaitsForTheBoardUnderWay  the session ended (wineboot, as Windows
//       ends it: every window asked, then every program ended) while a board
//       is under way: the station refuses, the board finishes, and the
//       station closes itself.
// STATION_SHOT=FILE also copies the screenshot after the round to FILE
// (build-win/station-wine.png in any case).
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

#include "LinkedDevice.h"
#include "UserCheck.h"
#include "WinePrefix.h"
#include "WineWindow.h"
#include "support/Desktop.h"

namespace quillet::test {
namespace {

const QString kStationCaption = QStringLiteral("Quillet Station");
constexpr int kSlots = 4;
constexpr qint64 kFirstSerial = 0x5A10;

// The station's last report line ("station: run=armed passed=3 ...").
QString stationLine(const WineWindow& w) {
    const QStringList lines = w.output().split('\n');
    for (auto it = lines.crbegin(); it != lines.crend(); ++it)
        if (it->startsWith("station: run=")) return *it;
    return {};
}
bool waitForStation(const WineWindow& w, const QString& pattern, int ms) {
    const QRegularExpression re(pattern);
    return waitFor([&] { return re.match(stationLine(w)).hasMatch(); }, ms);
}

class Station : public WineDesktopTest {
  protected:
    void SetUp() override {
        WineDesktopTest::SetUp();
        if (HasFatalFailure()) return;
        // COM5..COM8, each leading to a link of its own; SERIALCOMM is
        // rebuilt once, when the server starts again.
        for (int i = 0; i < kSlots; ++i) {
            devices_.push_back(
                std::make_unique<LinkedDevice>(*prefix_, QString("device%1").arg(i)));
            ASSERT_TRUE(prefix_
                            ->reg({"add", "HKLM\\Software\\Wine\\Ports", "/v", port(i), "/d",
                                   devices_.back()->link(), "/f"})
                            .ok())
                << "mapping " << port(i).toStdString();
        }
        ASSERT_TRUE(prefix_->restartServer());
        // The line's image in the user's Documents, as a link would name it.
        ASSERT_TRUE(makeImage("app", prefix_->documents() + "/line.cry")) << "making the image";
    }
    void TearDown() override { devices_.clear(); }

    static QString port(int i) { return QString("COM%1").arg(5 + i); }
    LinkedDevice& device(int i) { return *devices_[size_t(i)]; }

    std::vector<std::unique_ptr<LinkedDevice>> devices_;
};

TEST_F(Station, OneRoundOfFourBoards) {
    const QString image = prefix_->documents() + "/line.cry";
    for (int i = 0; i < kSlots; ++i)
        ASSERT_TRUE(device(i).start(image, {"--repeat", "--power-on-delay", "5000", "--serial",
                                            QString::number(kFirstSerial + i)}))
            << "simulator on " << port(i).toStdString() << "\n"
            << device(i).read().toStdString();
    QStringList args{"--station"};
    for (int i = 0; i < kSlots; ++i) args << "--port" << port(i);
    args << "--file"
         << "C:\\users\\" + userName() + "\\Documents\\line.cry";
    QElapsedTimer clock;
    clock.start();
    auto w = std::make_unique<WineWindow>(*prefix_, "station", QStringList{}, QString{}, QString{},
                                          args);
    const auto main = waitForWindow(kStationCaption, 90000);
    ASSERT_TRUE(main) << "no window with the caption \"Quillet Station\"\n"
                      << tail(w->output()).toStdString();
    ASSERT_TRUE(waitForStation(*w,
                               "^station: run=idle .* slots=COM5:waiting,COM6:waiting,"
                               "COM7:waiting,COM8:waiting$",
                               30000))
        << "the four slots from the command line\n"
        << tail(w->output()).toStdString();
    check(true, QString("the station shows with its four slots (%1 s to start)")
                    .arg(clock.elapsed() / 1000));

    // Start: the names are asked once, at the first Start pressed.
    activate(*main);
    keys({"F5"});
    const auto names = waitForWindow("Operator and station", 60000);
    ASSERT_TRUE(names) << "F5: no \"Operator and station\" dialog\n"
                       << tail(w->output()).toStdString();
    activate(*names);
    keys({"ctrl+a"});
    typeText("Ana");
    keys({"Tab", "ctrl+a"});
    typeText("Line 1");
    keys({"Return"});
    check(waitForStation(*w, "^station: run=armed ", 30000),
          "F5: the names typed in, every slot armed", w->output());

    // Every slot takes its board; a device that powers on again before Stop
    // is the slot's next board, taken too.
    clock.restart();
    bool all = true;
    for (int i = 0; i < kSlots; ++i) all = device(i).sawWholeUpload(1, 180000) && all;
    check(all, QString("a board on every slot (%1 s for the round)").arg(clock.elapsed() / 1000),
          w->output());
    // The round pictured: every tile with its outcome, before the devices
    // power on again (told, not judged: the picture is taken in any case).
    if (!waitForStation(*w, "slots=COM5:finished,COM6:finished,COM7:finished,COM8:finished$",
                        15000)) {
        std::printf("NOTE the picture shows %s\n", qPrintable(stationLine(*w)));
        std::fflush(stdout);
    }
    settle();  // the last repaint
    const QString shot = prefix_->work() + "/station.png";
    const auto copyTo = [&shot](const QString& to) {
        QFile::remove(to);
        return QFile::copy(shot, to);
    };
    check(screenshot(*main, shot) && copyTo(winBuild() + "/station-wine.png"),
          "screenshot build-win/station-wine.png");
    if (const QString copy = fromEnv("STATION_SHOT"); !copy.isEmpty())
        check(copyTo(copy), "screenshot copied to " + copy);
    // The keyboard back to the station, as after the names dialog X may give
    // it to no window: a click on the records line at the bottom (a label).
    activate(*main);
    clickAt(geometry(*main).bottomLeft() + QPoint(30, -12));
    keys({"shift+F5"});
    check(waitFor([&] { return w->output().contains("\nstation: run ended\n"); }, 120000),
          "Shift+F5: Stop; the run ends once the boards under way have finished", w->output());

    const QString last = stationLine(*w);
    closeWindow(*main);
    check(w->waitForEnd(30000) && !w->crashed(), "Alt+F4: the station closes", w->output());

    // The line's set-up remembered for the next start, beside the window's settings.
    const QStringList stored =
        prefix_->values("HKLM\\SOFTWARE\\Torvane\\Quillet\\" + kStationCaption);
    bool remembered = stored.contains(dwordLine("Slots", kSlots)) &&
                      stored.contains("Operator REG_SZ Ana") &&
                      stored.contains("Station REG_SZ Line 1");
    for (int i = 0; i < kSlots; ++i)
        remembered = remembered &&
                     stored.contains(QString("Slot %1 port REG_SZ %2").arg(i + 1).arg(port(i)));
    check(remembered, "the slots and the names remembered in the registry", stored.join('\n'));

    // What each device saw, board by board.
    std::map<qint64, int> boards;  // by serial
    int total = 0;
    for (int i = 0; i < kSlots; ++i) {
        device(i).stop();
        const QStringList seen = device(i).uploads();
        bool whole = !seen.isEmpty();
        for (const QString& upload : seen)
            whole = whole && upload.startsWith("1 segment(s)") &&
                    upload.endsWith(", equal to the image");
        check(whole,
              QString("%1: %2 board(s), each took the whole image").arg(port(i)).arg(seen.size()),
              device(i).read());
        boards[kFirstSerial + i] = int(seen.size());
        total += int(seen.size());
    }
    check(last.startsWith(QString("station: run=idle passed=%1 failed=0 skipped=0 ").arg(total)),
          QString("the station's totals: %1 passed, none failed (%2)").arg(total).arg(last),
          w->output());

    // The records in the user's %LOCALAPPDATA%, read back as a user reads them.
    if (fromEnv("QUILLET_WIN_RECORDS") != "1")
        GTEST_SKIP() << "no SQLite for mingw-w64 in this build (scripts/build-sqlite-mingw.sh)";
    check(QFile::exists(prefix_->path() + "/drive_c/users/" + userName() +
                        "/AppData/Local/Quillet/records.sqlite"),
          "the records in %LOCALAPPDATA%\\Quillet\\records.sqlite");
    const Ran history =
        prefix_->wine({winProgram("cli/quillet-cli.exe"), "--history", "--format", "json"}, 60000);
    ASSERT_TRUE(history.ok()) << tail(history.out).toStdString();
    std::map<qint64, int> recorded;
    int other = 0;
    for (const QString& line : history.out.split('\n', Qt::SkipEmptyParts)) {
        const QJsonObject r = QJsonDocument::fromJson(line.toUtf8()).object();
        const qint64 serial = qint64(r.value("serial").toDouble(-1));
        const int slot = int(serial - kFirstSerial);
        if (r.value("result").toString() == "finished" && slot >= 0 && slot < kSlots &&
            r.value("port").toString() == port(slot) && r.value("operator").toString() == "Ana" &&
            r.value("station").toString() == "Line 1")
            ++recorded[serial];
        else
            ++other;
    }
    check(recorded == boards && other == 0,
          QString("one finished record a board, %1 in all, each with its serial, port, operator "
                  "and station")
              .arg(total),
          history.out);
}

// Logging off while a board is under way: Windows asks every window first
// (WM_QUERYENDSESSION) and ends the programs that agreed. The station says
// no while a board is under way, takes no new boards and closes once the
// board has finished; the board is never cut. Wine's wineboot ends the
// session as Windows does: the question, then every program ended.
TEST_F(Station, LogOffWaitsForTheBoardUnderWay) {
    const QString image = prefix_->documents() + "/big.cry";
    ASSERT_TRUE(runProgram(devsimProgram(), {"--make-image", "app", image, "--size", "131072"},
                           QProcessEnvironment::systemEnvironment(), 30000)
                    .ok());
    // 128 KiB at 115200 baud: about 11 s on the line.
    ASSERT_TRUE(device(0).start(image, {"--baud", "115200", "--serial", "4242"}));
    WineWindow w(*prefix_, "station", {}, {}, {},
                 {"--station", "--port", port(0), "--file",
                  "C:\\users\\" + userName() + "\\Documents\\big.cry", "--start"});
    ASSERT_TRUE(waitForStation(w, " slots=COM5:sending$", 120000))
        << "no board under way\n"
        << tail(w.output()).toStdString();
    const Ran logOff = prefix_->wine({"wineboot", "--end-session", "--kill"}, 120000);
    check(logOff.exit == 1,
          QString("the log-off refused while the board is under way (wineboot exits %1)")
              .arg(logOff.exit),
          logOff.out + "\nstation:\n" + w.output());
    device(0).sawWholeUpload(1, 60000);
    check(device(0).sawWholeUpload(1, 0),
          "the board under way at the log-off finished: " + device(0).firstUpload(),
          device(0).read() + "\nstation:\n" + w.output());
    check(w.waitForEnd(60000) && w.output().contains("\nstation: run ended\n"),
          "the station closed itself once the board had finished", w.output());
    check(stationLine(w).startsWith("station: run=idle passed=1 failed=0 "),
          "one board, passed (" + stationLine(w) + ")", w.output());
}

}  // namespace
}  // namespace quillet::test
