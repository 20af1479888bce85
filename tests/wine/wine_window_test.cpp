// The Windows window (quillet.exe, cross-built against the Qt for mingw-w64)
// under Wine as a user sees it: on a private X server with a window manager
// drawing its frame, in a fresh Wine prefix of each test's own, with the
// device simulator behind COM5. Every test stands alone; where a behaviour
// spans two starts of the window (settings written, then applied), the test
// makes both starts itself.
//   FirstStartThenNextStart  caption and client size, a screenshot; the port
//       list in natural order, following a port added and removed with `reg
//       add/delete` and the chosen port unplugged and back; a whole
//       application upload through the window (the system's file dialog
//       typed into: the bare name of an image in Documents, where the dialog
//       starts; the window runs in its own folder, as the Start menu starts
//       it); the speed chosen and the window moved by hand; closed with
//       Alt+F4: the five settings under HKLM with their registry types; the
//       next start applies them (the window lands where it was closed);
//   BootUpload  a whole boot upload through the window, the confirmation answered;
//   FleetServer  QUILLET_DB names a PostgreSQL server on 127.0.0.1 that takes
//       only a password, which is in %APPDATA%\postgresql\pgpass.conf: the
//       board's record of an upload through the window arrives there;
//   CyrillicFolder  two uploads in a row of an image in a Cyrillic folder: the
//       name typed into the first dialog; the second upload started with
//       Space alone (the keyboard is back in the window once the system's
//       dialog has closed), its dialog only confirmed with
//       Enter (it offers the last file in its folder); "Save log..."
//       twice: the second save dialog proposes the folder of the first; a
//       missing file in that folder given on the command line: the log names
//       it as given (UTF-8, backslashes), the saved log explains Error:40;
//   LogOffWaitsForTheUpload  the session ended (wineboot, as Windows ends
//       it: every window asked, then every program ended) during an upload:
//       the window refuses, the upload finishes, the window closes itself;
//   SystemDialogAloneGivesKeyboardBack  the same dialog in a bare Win32
//       window (no Qt): Space after it reaches that window;
//   StoredMinimized  stored "Minimized" starts it minimised, and it stays so
//       when closed, its stored place kept;
//   NoSerialcommAtStart  no port ever plugged in: the first port to come is listed;
//   PositionAt150Percent  at 150 % display scaling, moved and closed: "Left"
//       and "Top" are the frame's outer corner in physical pixels; the next
//       start puts the frame there (where Windows' own window rectangle
//       differs from Qt's frame, a NOTE line says so);
//   NormalUser  the machine-wide key cannot be written (a volatile maker's key
//       stands in for the missing rights); COM123 shows whole in the list; the
//       last port and a speed chosen, the window moved and closed: the five
//       values under HKCU; the next start applies them.
// WINDOW_SHOT=FILE also copies the screenshot to FILE.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSize>
#include <cstdio>
#include <memory>
#include <optional>
#include <source_location>

#include "LinkedDevice.h"
#include "UserCheck.h"
#include "WinePrefix.h"
#include "WineWindow.h"
#include "support/Desktop.h"
#include "support/PostgresServer.h"

namespace quillet::test {
namespace {

const QString kNamed = QStringLiteral("Прошивка");  // a Cyrillic folder in Documents

QString pattern(const QString& literal) {
    return QRegularExpression::escape(literal);
}

// Windows' own idea of the window's top left (GetWindowRect), which other
// programs see; told, not judged, where it differs from Qt's frame corner.
void compareNative(const char* scenario, const WineWindow& window, QPoint stored) {
    const QString native = window.native();
    if (native.isEmpty() || native == toString(stored)) return;
    std::printf(
        "NOTE %s: Windows has the window's top left at %s (GetWindowRect), the stored "
        "corner is %s\n",
        scenario, qPrintable(native), qPrintable(toString(stored)));
    std::fflush(stdout);
}

class Window : public WineDesktopTest {
  protected:
    void SetUp() override {
        WineDesktopTest::SetUp();
        if (HasFatalFailure()) return;
        device_ = std::make_unique<LinkedDevice>(*prefix_);
        // COM5 leads to a link that each upload points at a fresh simulator.
        ASSERT_TRUE(prefix_->mapPort("COM5", device_->link())) << "mapping COM5";
        // The images in the user's Documents, where the file dialog starts.
        const QString work = prefix_->work();
        ASSERT_TRUE(makeImage("app", work + "/app.cry") && makeImage("boot", work + "/boot.cry"))
            << "making the images";
        const QString documents = prefix_->documents();
        ASSERT_TRUE(QDir().mkpath(documents + "/" + kNamed) &&
                    QFile::copy(work + "/app.cry", documents + "/app.cry") &&
                    QFile::copy(work + "/boot.cry", documents + "/boot.cry") &&
                    QFile::copy(work + "/app.cry", documents + "/" + kNamed + "/ü.cry"))
            << "the images in Documents";
    }

    WinePrefix& prefix() { return *prefix_; }
    LinkedDevice& device() { return *device_; }
    QString image(const QString& name) const { return prefix_->work() + "/" + name; }
    QString documents() const { return prefix_->documents(); }

    std::unique_ptr<LinkedDevice> device_;
};

// What the simulator and the window printed, for a failed upload.
QString uploadWhy(LinkedDevice& device, const WineWindow& window) {
    return "simulator:\n" + device.read() + "\nwindow:\n" + window.output();
}

// The speed list opened with the mouse, the entry above the selection
// (921600 below 4000000) taken with the keyboard.
void chooseSpeedAbove(unsigned long id) {
    const QRect client = geometry(id);
    activate(id);
    clickOpening(client.topLeft() + QPoint(272, 248));
    settle();  // the list takes the keyboard
    keys({"Up", "Return"});
}

// Moves the window by its frame to `to` and waits until the X server and
// the window have taken the move over; the client area where it landed.
QRect moveAndSettle(unsigned long id, const WineWindow& window, QPoint to) {
    const QRect before = geometry(id);
    const QString frameBefore = window.field("frame");
    moveWindow(id, to);
    waitFor([&] { return geometry(id).x() != before.x(); }, 10000);
    waitFor([&] { return window.field("frame") != frameBefore; }, 10000);
    settle();  // Wine and the window take the move over
    return geometry(id);
}

// The next start applied the stored place: the frame's corner where it was
// stored (physical pixels) and, when `closedAt` is given, the client area
// where the window was closed, as the user sees it.
void checkPlaceApplied(const QString& scenario, const WineWindow& window, unsigned long id,
                       QPoint frame, std::optional<QPoint> closedAt = std::nullopt,
                       const std::source_location where = std::source_location::current()) {
    waitFor([&] { return window.physicalFrame() == frame; }, 10000);
    check(window.physicalFrame() == frame,
          scenario + ": the stored position applied (frame at " + toString(frame) + "; got " +
              toString(window.physicalFrame()) + ")",
          window.output(), where);
    if (!closedAt) return;
    waitFor([&] { return geometry(id).topLeft() == *closedAt; }, 10000);
    const QPoint at = geometry(id).topLeft();
    check(at == *closedAt,
          scenario + ": the window lands where it was closed (" + toString(at) + "; closed at " +
              toString(*closedAt) + ")",
          {}, where);
}

TEST_F(Window, FirstStartThenNextStart) {
    // ------------------------------------------------------------ A
    ASSERT_TRUE(device().start(image("app.cry"))) << "simulator for the application upload";
    QElapsedTimer started;
    started.start();
    auto a = std::make_unique<WineWindow>(
        prefix(), "A", QStringList{"QUILLET_DEMO_AUTOPLAY=app.cry", "QUILLET_DEMO_PORT=COM5"});
    const auto main = waitForWindow(kWindowCaption, 90000);
    ASSERT_TRUE(main) << "A: no window with the caption \"" << kWindowCaption.toStdString()
                      << "\"\n"
                      << tail(a->output()).toStdString();
    check(true, QString("A: the window shows with its caption (%1 s to start)")
                    .arg(started.elapsed() / 1000));
    const QRect client = geometry(*main);
    check(
        client.size() == QSize(380, 270),
        QString("A: client area 380 x 270 (got %1 x %2)").arg(client.width()).arg(client.height()));
    check(frameExtents(*main).has_value(), "A: framed by the window manager");
    check(answerFileDialog("app.cry"),
          "A: the system's file dialog opens; the bare name app.cry typed (it is in Documents)",
          a->output());
    waitFor([&] { return a->printedStarting("upload ended:"); }, 120000);
    device().sawWholeUpload(1, 5000);
    check(a->printed("upload ended: Finished.") && device().sawWholeUpload(1, 0),
          "A: application upload through the window: " + device().firstUpload(),
          uploadWhy(device(), *a));
    device().stop();

    settle();  // the last repaint
    const QString shot = prefix().work() + "/window.png";
    const auto copyTo = [&shot](const QString& to) {
        QFile::remove(to);
        return QFile::copy(shot, to);
    };
    check(screenshot(*main, shot) && copyTo(winBuild() + "/window-wine.png"),
          "A: screenshot build-win/window-wine.png");
    if (const QString copy = fromEnv("WINDOW_SHOT"); !copy.isEmpty()) copyTo(copy);

    // The port list: SERIALCOMM's data in natural order, the chosen port kept.
    QString listed = serialcommPorts(prefix());
    check(a->stateMatches("ports=" + pattern(listed) + " port=COM5 "),
          "A: the port list is SERIALCOMM's, in natural order (" + listed + "), COM5 chosen",
          a->output());
    // A port comes and goes: the list follows promptly. Wine's reg itself
    // takes longer than the window to start; the bound is generous for a
    // busy machine, the time taken is told.
    constexpr int kPromptMs = 5000;
    QElapsedTimer clock;
    clock.start();
    prefix().reg({"add", kSerialcomm, "/v", "\\Device\\QuilletTest", "/d", "COM9", "/f"});
    qint64 inReg = clock.restart();
    a->waitForState("ports=[^ ]*COM9", kPromptMs);
    qint64 took = clock.elapsed();
    listed = serialcommPorts(prefix());
    check(a->stateMatches("ports=" + pattern(listed) + " port=COM5 ") && took < kPromptMs,
          QString("A: an added port listed %1 ms after reg returned (%2 ms in reg), in natural "
                  "order (%3), COM5 kept")
              .arg(took)
              .arg(inReg)
              .arg(listed),
          a->output());
    clock.restart();
    prefix().reg({"delete", kSerialcomm, "/v", "\\Device\\QuilletTest", "/f"});
    inReg = clock.restart();
    waitFor([&] { return !a->field("ports").contains("COM9"); }, kPromptMs);
    took = clock.elapsed();
    listed = serialcommPorts(prefix());
    check(a->stateMatches("ports=" + pattern(listed) + " port=COM5 ") && took < kPromptMs,
          QString("A: a removed port gone %1 ms after reg returned (%2 ms in reg; %3), COM5 kept")
              .arg(took)
              .arg(inReg)
              .arg(listed),
          a->output());

    // The chosen port gone for a moment (an adapter re-plugged): it stays
    // chosen, shown absent, and is taken back when it returns.
    const QString com5Value = serialcommValueOf(prefix(), "COM5");
    prefix().reg({"delete", kSerialcomm, "/v", com5Value, "/f"});
    check(a->waitForState("ports=COM1,COM5 port=COM5 .* absent=1", kPromptMs),
          "A: the chosen COM5 unplugged: still chosen, shown absent", a->output());
    prefix().reg({"add", kSerialcomm, "/v", com5Value, "/d", "COM5", "/f"});
    waitFor([&] { return !a->stateMatches(" absent=1"); }, kPromptMs);
    check(a->stateMatches("ports=COM1,COM5 port=COM5 "), "A: COM5 plugged in again: taken back",
          a->output());
    check(!a->stateMatches(" absent=1"), "A: COM5 no longer absent", a->output());

    // The speed chosen with the mouse and the keyboard, the window moved.
    chooseSpeedAbove(*main);
    check(a->waitForState("speed=921600 ", 10000), "A: speed 921600 chosen", a->output());
    const QRect closed = moveAndSettle(*main, *a, QPoint(157, 113));
    const QPoint closedFrame = a->physicalFrame();
    compareNative("A", *a, closedFrame);
    closeWindow(*main);
    check(a->waitForEnd(30000), "A: Alt+F4 closes the window", a->output());
    const QStringList stored = prefix().values(machineSettingsKey());
    for (const QString& want :
         {QString("Com port REG_SZ COM5"), QString("Baudrate REG_DWORD 0x2"),
          dwordLine("Left", closedFrame.x()), dwordLine("Top", closedFrame.y()),
          QString("Minimized REG_DWORD 0x0")})
        check(stored.contains(want), "A: stored " + want, stored.join('\n'));
    a.reset();

    // ------------------------------------------------------------ B
    // The next start applies them.
    WineWindow b(prefix(), "B");
    const auto next = waitForWindow(kWindowCaption, 90000);
    ASSERT_TRUE(next) << "B: the window did not start\n" << tail(b.output()).toStdString();
    b.waitForState("port=COM5 speed=921600 ", 10000);
    check(b.stateMatches("port=COM5 speed=921600 "),
          "B: port COM5 and speed 921600 applied (" + b.state() + ")", b.output());
    checkPlaceApplied("B", b, *next, closedFrame, closed.topLeft());
    closeWindow(*next);
    check(b.waitForEnd(30000), "B: closed", b.output());
}

TEST_F(Window, BootUpload) {
    ASSERT_TRUE(device().start(image("boot.cry"))) << "simulator for the boot upload";
    WineWindow c(prefix(), "C", {"QUILLET_DEMO_AUTOPLAY=boot.cry", "QUILLET_DEMO_PORT=COM5"});
    const auto main = waitForWindow(kWindowCaption, 90000);
    ASSERT_TRUE(main) << "C: the window did not start\n" << tail(c.output()).toStdString();
    check(answerFileDialog("boot.cry"), "C: the system's file dialog opens", c.output());
    if (const auto confirm = waitForWindow("Confirm", 60000)) {
        activate(*confirm);
        keys({"Return"});  // Yes is the default
        check(true, "C: the boot upgrade confirmation asked and answered");
    } else {
        check(false, "C: no boot upgrade confirmation", c.output());
    }
    waitFor([&] { return c.printedStarting("upload ended:"); }, 120000);
    device().sawWholeUpload(2, 5000);
    check(c.printed("upload ended: Finished.") && device().sawWholeUpload(2, 0),
          "C: boot upload through the window: " + device().firstUpload(), uploadWhy(device(), c));
    closeWindow(*main);
    check(c.waitForEnd(30000), "C: closed", c.output());
}

TEST_F(Window, FleetServerGetsTheRecordWithThePasswordFromPgpass) {
    if (fromEnv("QUILLET_WIN_POSTGRESQL") != "1")
        GTEST_SKIP() << "no libpq for mingw-w64 in this build (scripts/build-libpq-mingw.sh)";
    PostgresServer server(PostgresServer::OverTcp{"station", "window-Pw", "fleet"});
    ASSERT_TRUE(server.ready()) << readText(QString::fromStdString(server.log())).toStdString();
    const QString roaming = prefix().path() + "/drive_c/users/" + userName() + "/AppData/Roaming";
    ASSERT_TRUE(QDir().mkpath(roaming + "/postgresql"));
    {
        QFile f(roaming + "/postgresql/pgpass.conf");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QString("127.0.0.1:%1:fleet:station:window-Pw\r\n").arg(server.port()).toUtf8());
    }
    ASSERT_TRUE(device().start(image("app.cry"))) << "simulator for the upload";
    WineWindow f(prefix(), "F",
                 {"QUILLET_DEMO_AUTOPLAY=app.cry", "QUILLET_DEMO_PORT=COM5",
                  "QUILLET_DB=" + QString::fromStdString(server.tcpUrl())});
    const auto main = waitForWindow(kWindowCaption, 90000);
    ASSERT_TRUE(main) << "F: the window did not start\n" << tail(f.output()).toStdString();
    check(answerFileDialog("app.cry"), "F: the system's file dialog opens", f.output());
    waitFor([&] { return f.printedStarting("upload ended:"); }, 120000);
    check(f.printed("upload ended: Finished.") && device().sawWholeUpload(1, 5000),
          "F: application upload through the window: " + device().firstUpload(),
          uploadWhy(device(), f));
    const auto onServer = [&server] {
        return QString::fromStdString(server.query(
            "SELECT count(*) || ' ' || string_agg(result, ',') FROM quillet_records", "fleet"));
    };
    // Sent by a thread of its own, soon after the record is kept at the station.
    waitFor([&] { return onServer() == "1 finished"; }, 30000);
    check(onServer() == "1 finished",
          "F: the board's record on the fleet's server (" + onServer() + ")", f.output());
    closeWindow(*main);
    check(f.waitForEnd(30000), "F: closed", f.output());
}

// As a user does it: the button clicked, the name typed, the second time the
// dialog's offer taken; the log's menu opened with the right mouse button.
void clickUpload(unsigned long id) {
    const QRect client = geometry(id);
    activate(id);
    clickAt(client.topLeft() + QPoint(45, 250));  // Upload SW
}
// "Save log..." from the log's menu, `name` typed into the save dialog.
bool saveLogAs(unsigned long id, const QString& name) {
    const QRect client = geometry(id);
    activate(id);
    if (!clickOpening(client.topLeft() + QPoint(190, 100), 3)) return false;
    settle();                      // the menu takes the keyboard
    keys({"Up", "Up", "Return"});  // the entry before its last ("About Quillet")
    return answerFileDialog(name, "Save Log");
}

TEST_F(Window, CyrillicFolderUploadsAndLogSaves) {
    // The letters of the Cyrillic file names typed below, on keys of their
    // own (xdotool's own stand-in key is changed back before Wine reads it at
    // times, and letters go missing); keys Wine takes for characters.
    check(x11("xmodmap",
              {"-e", "keycode 93 = Cyrillic_er Cyrillic_PE", "-e",
               "keycode 97 = Cyrillic_o Cyrillic_sha", "-e", "keycode 103 = Cyrillic_i Cyrillic_ve",
               "-e", "keycode 120 = Cyrillic_ka Cyrillic_a", "-e",
               "keycode 132 = udiaeresis Udiaeresis"})
              .ok(),
          "xmodmap");
    // COM5 chosen at an earlier run.
    ASSERT_TRUE(
        prefix().reg({"add", machineSettingsKey(), "/v", "Com port", "/d", "COM5", "/f"}).ok());
    const QString file = documents() + "/" + kNamed + "/ü.cry";
    ASSERT_TRUE(device().start(file)) << "simulator for H";
    WineWindow h(prefix(), "H");
    const auto main = waitForWindow(kWindowCaption, 90000);
    ASSERT_TRUE(main && h.waitForState("port=COM5 ", 10000))
        << "H: the window did not start with COM5 chosen\n"
        << tail(h.output()).toStdString();

    clickUpload(*main);
    check(answerFileDialog(kNamed + "\\ü.cry"),
          "H: first upload: " + kNamed + "\\ü.cry typed into the dialog", h.output());
    h.waitForState(" uploads=1 ", 120000);
    device().sawWholeUpload(1, 5000);
    check(h.stateMatches(" uploads=1 error=0$") && device().sawWholeUpload(1, 0),
          "H: first upload from the Cyrillic folder: " + device().firstUpload(),
          uploadWhy(device(), h));
    device().stop();
    ASSERT_TRUE(device().start(file)) << "second simulator for H";
    // The keyboard is back in the window once the system's file dialog has
    // closed: Space, with no click, presses Upload SW (it has the focus after
    // an upload) and the second upload's dialog opens.
    keys({"space"});
    check(waitForWindow("Select Update File", 30000).has_value(),
          "H: Space after the first dialog closed starts the second upload (X focus " +
              x11("xdotool", {"getwindowfocus"}).out.trimmed() + ", the window " +
              QString::number(*main) + ")",
          h.output());
    check(answerFileDialog(""), "H: second upload: the dialog's offer taken with Enter",
          h.output());
    h.waitForState(" uploads=2 ", 120000);
    device().sawWholeUpload(1, 5000);
    check(h.stateMatches(" uploads=2 error=0$") && device().sawWholeUpload(1, 0),
          "H: second upload of the same file: " + device().firstUpload(), uploadWhy(device(), h));
    device().stop();
    // Qt too takes the window for active again: its shortcut F1 answers.
    keys({"F1"});
    const auto help = waitForWindow("Quillet Help", 30000);
    check(help.has_value(), "H: F1 after the second dialog closed opens the help", h.output());
    if (help) {
        keys({"Escape"});
        waitFor([] { return !findWindow("Quillet Help"); }, 10000);
    }

    const QString folder = documents() + "/" + kNamed;
    bool dialog = saveLogAs(*main, kNamed + "\\first-log.txt");
    check(waitFor(
              [&] {
                  return readText(folder + "/first-log.txt")
                      .contains(
                          QRegularExpression("^Finished\\.", QRegularExpression::MultilineOption));
              },
              10000),
          "H: the log saved from Documents into " + kNamed + "\\first-log.txt",
          (dialog ? "" : "no menu or no save dialog\n") + h.output());
    dialog = saveLogAs(*main, "second-log.txt");
    check(waitFor([&] { return QFileInfo(folder + "/second-log.txt").size() > 0; }, 10000),
          "H: the second save dialog starts in the folder of the first",
          (dialog ? "" : "no menu or no save dialog\n") + h.output());
    check(!h.ended() && !h.crashed(), "H: the window still runs after the saves", h.output());

    closeWindow(*main);
    check(h.waitForEnd(30000), "H: closed", h.output());

    // A name in the Cyrillic folder that is not there, given on the command
    // line as Explorer would (the system's dialog refuses a missing file): the
    // log names it as given, with backslashes (not '/', not read as Latin-1),
    // and the saved log has the line and what Error:40 means, with the file
    // and a next step.
    const QString gone = "C:\\users\\" + userName() + "\\Documents\\" + kNamed + "\\gone.cry";
    ASSERT_TRUE(device().start(file)) << "simulator for H2";
    WineWindow h2(prefix(), "H2", {}, {}, {}, {gone});
    const auto second = waitForWindow(kWindowCaption, 90000);
    ASSERT_TRUE(second && h2.waitForState("port=COM5 ", 10000)) << "H2: the window did not start\n"
                                                                << tail(h2.output()).toStdString();
    clickUpload(*second);
    h2.waitForState(" uploads=1 ", 120000);
    check(h2.stateMatches(" uploads=1 error=40$"), "H2: the missing file ends with Error:40",
          h2.output());
    device().stop();
    const bool saved = saveLogAs(*second, kNamed + "\\third-log.txt");
    waitFor([&] { return readText(folder + "/third-log.txt").contains("Error:40"); }, 10000);
    const QString third = readText(folder + "/third-log.txt");
    check(third.contains("Cannot open " + gone + ": No such file or directory\nError:40\n"),
          "H2: the log names " + gone + " as given", (saved ? "" : "no save dialog\n") + third);
    check(third.contains("File: " + gone) && third.contains("choose it again"),
          "H2: the saved explanation names the file and a next step", third);
    closeWindow(*second);
    check(h2.waitForEnd(30000), "H2: closed", h2.output());
}

TEST_F(Window, LogOffWaitsForTheUpload) {
    // 128 KiB at 115200 baud: about 11 s on the line.
    const QString big = documents() + "/big.cry";
    ASSERT_TRUE(runProgram(devsimProgram(), {"--make-image", "app", big, "--size", "131072"},
                           QProcessEnvironment::systemEnvironment(), 30000)
                    .ok());
    ASSERT_TRUE(device().start(big, {"--baud", "115200"})) << "simulator for K";
    WineWindow k(prefix(), "K", {"QUILLET_DEMO_AUTOPLAY=big.cry", "QUILLET_DEMO_PORT=COM5"});
    ASSERT_TRUE(waitForWindow(kWindowCaption, 90000)) << "K: the window did not start\n"
                                                      << tail(k.output()).toStdString();
    ASSERT_TRUE(answerFileDialog("big.cry")) << "K: no file dialog\n"
                                             << tail(k.output()).toStdString();
    const Ran logOff = prefix().wine({"wineboot", "--end-session", "--kill"}, 120000);
    check(logOff.exit == 1,
          QString("K: the log-off refused during the upload (wineboot exits %1)").arg(logOff.exit),
          logOff.out + "\nwindow:\n" + k.output());
    waitFor([&] { return k.printedStarting("upload ended:"); }, 120000);
    device().sawWholeUpload(1, 5000);
    check(k.printed("upload ended: Finished.") && device().sawWholeUpload(1, 0),
          "K: the upload under way at the log-off finished: " + device().firstUpload(),
          uploadWhy(device(), k));
    check(k.waitForEnd(60000), "K: the window closed itself once the upload had ended", k.output());
}

// The system's file dialog in a bare Win32 window (tests/win/dialog_probe.cpp,
// the dialog as Qt opens it: IFileOpenDialog with the window as owner): once
// it has closed the window has the keyboard, on the X server too. So Wine
// with openbox gives the keyboard back by itself, and the window (H) must as
// well.
TEST_F(Window, SystemDialogAloneGivesKeyboardBack) {
    const QString log = prefix().work() + "/probe.log";
    QProcess probe;
    probe.setProcessEnvironment(prefix().env());
    probe.setStandardInputFile(QProcess::nullDevice());
    probe.start("timeout", {"120", "wine", winProgram("tests/quillet-dialog-probe.exe"),
                            WinePrefix::windowsPath(log)});
    const auto main = waitForWindow("Focus Probe", 60000);
    ASSERT_TRUE(main) << "P: the probe's window did not show\n"
                      << tail(readText(log)).toStdString();
    activate(*main);
    keys({"o"});
    // It starts on the desktop: the image's whole name.
    check(answerFileDialog("C:\\users\\" + userName() + "\\Documents\\app.cry", "Probe Open"),
          "P: the system's file dialog answered", readText(log));
    check(waitFor([&] { return readText(log).contains("dialog chosen foreground=main"); }, 20000),
          "P: after the dialog the window is Windows' foreground window", readText(log));
    keys({"space"});  // no click: where the keyboard is now
    check(waitFor([&] { return readText(log).contains("key 32"); }, 10000),
          "P: Space pressed after the dialog reaches the window (X focus " +
              x11("xdotool", {"getwindowfocus"}).out.trimmed() + ", the window " +
              QString::number(*main) + ")",
          readText(log));
    activate(*main);
    keys({"q"});
    probe.waitForFinished(20000);
}

TEST_F(Window, StoredMinimized) {
    ASSERT_TRUE(prefix()
                    .reg({"add", machineSettingsKey(), "/v", "Minimized", "/t", "REG_DWORD", "/d",
                          "1", "/f"})
                    .ok());
    for (const auto& [name, value] : {std::pair{"Left", "200"}, std::pair{"Top", "150"}})
        ASSERT_TRUE(prefix()
                        .reg({"add", machineSettingsKey(), "/v", name, "/t", "REG_DWORD", "/d",
                              value, "/f"})
                        .ok());
    // A minimised window is closed by the program itself, after a while.
    WineWindow d(prefix(), "D", {"QUILLET_QUIT_AFTER_MS=15000"});
    check(d.waitForState(" minimized=1 ", 90000), "D: the window reports itself minimised",
          d.output());
    check(waitFor(
              [] {
                  for (unsigned long id : windowsNamed(kWindowCaption))
                      if (isIconic(id)) return true;
                  return false;
              },
              10000),
          "D: the window manager holds it iconified", d.output());
    check(d.waitForEnd(60000), "D: closed", d.output());
    const QStringList stored = prefix().values(machineSettingsKey());
    check(stored.contains("Minimized REG_DWORD 0x1"),
          "D: closed while minimised by the settings, it stays so: Minimized REG_DWORD 0x1",
          stored.join('\n'));
    check(stored.contains(dwordLine("Left", 200)) && stored.contains(dwordLine("Top", 150)),
          "D: the stored place stays (not the system's place of the minimised window)",
          stored.join('\n'));
}

TEST_F(Window, NoSerialcommAtStart) {
    // No port ever plugged in: the system has no SERIALCOMM at all.
    prefix().reg({"delete", kSerialcomm, "/f"});
    WineWindow e(prefix(), "E");
    const auto main = waitForWindow(kWindowCaption, 90000);
    ASSERT_TRUE(main && e.waitForState("ports= port= ", 10000))
        << "E: the window without SERIALCOMM\n"
        << tail(e.output()).toStdString();
    check(true, "E: an empty port list without SERIALCOMM");
    // As the system does it: `reg add` cannot make the volatile key.
    prefix().wine({winProgram("tests/quillet-serialcomm.exe"), "\\Device\\QuilletUsb0", "COM5"},
                  30000);
    QElapsedTimer clock;
    clock.start();
    e.waitForState("ports=COM5 port=COM5 ", 5000);
    const qint64 took = clock.elapsed();
    check(e.stateMatches("ports=COM5 port=COM5 ") && took < 5000,
          QString("E: the first port listed and chosen in %1 ms").arg(took), e.output());
    closeWindow(*main);
    e.waitForEnd(30000);
}

// At 150 % display scaling Qt works in device-independent pixels; "Left" and
// "Top" stay the frame's outer corner in physical pixels, as Windows has it.
TEST_F(Window, PositionAt150Percent) {
    ASSERT_TRUE(prefix()
                    .reg({"add", "HKCU\\Control Panel\\Desktop", "/v", "LogPixels", "/t",
                          "REG_DWORD", "/d", "144", "/f"})
                    .ok());
    WineWindow f(prefix(), "F");
    const auto main = waitForWindow(kWindowCaption, 90000);
    ASSERT_TRUE(main && f.waitForState(" native=", 10000))
        << "F: the window did not start at 150 %\n"
        << tail(f.output()).toStdString();
    const QRect client = geometry(*main);
    check(client.size() == QSize(570, 405),
          QString("F: client area scaled to 570 x 405 (got %1 x %2)")
              .arg(client.width())
              .arg(client.height()));
    const QRect closed = moveAndSettle(*main, f, QPoint(301, 203));
    const QPoint closedFrame = f.physicalFrame();
    compareNative("F", f, closedFrame);
    closeWindow(*main);
    f.waitForEnd(30000);
    const QStringList values = prefix().values(machineSettingsKey());
    const QPoint stored(dwordOf(values, "Left").value_or(-99999),
                        dwordOf(values, "Top").value_or(-99999));
    check(stored == closedFrame,
          "F: stored Left,Top " + toString(stored) +
              " = the frame's corner in physical pixels at closing " + toString(closedFrame),
          values.join('\n'));

    WineWindow g(prefix(), "G");
    const auto next = waitForWindow(kWindowCaption, 90000);
    ASSERT_TRUE(next && g.waitForState(" native=", 10000))
        << "G: the window did not start at 150 %\n"
        << tail(g.output()).toStdString();
    checkPlaceApplied("G", g, *next, stored, closed.topLeft());
    closeWindow(*next);
    g.waitForEnd(30000);
}

// Under Wine every program may write under HKLM; a volatile key takes only
// volatile children, so below a volatile maker's key no lasting key can be
// made: the window is in a normal user's place on Windows. The volatile key
// lives as long as the prefix's server, which stays up to the test's end.
TEST_F(Window, NormalUserSettingsPerUser) {
    const Ran made =
        prefix().wine({winProgram("tests/quillet-volatile-key.exe"), "SOFTWARE\\Torvane"}, 30000);
    ASSERT_TRUE(made.ok()) << "I: making the volatile maker's key\n"
                           << tail(made.out).toStdString();
    ASSERT_FALSE(prefix().reg({"add", machineSettingsKey(), "/v", "Probe", "/d", "x", "/f"}).ok())
        << "I: the machine-wide key can still be made: no stand-in for a normal user";
    prefix().reg({"add", kSerialcomm, "/v", "\\Device\\QuilletWide", "/d", "COM123", "/f"});

    auto i = std::make_unique<WineWindow>(prefix(), "I");
    const auto main = waitForWindow(kWindowCaption, 90000);
    ASSERT_TRUE(main && i->waitForState("ports=[^ ]*COM123", 10000))
        << "I: the window did not start with COM123 listed\n"
        << tail(i->output()).toStdString();
    check(i->waitForState("ports=COM1,COM5,COM123 ", 5000),
          "I: COM123 listed last, in natural order (" + i->state() + ")", i->output());
    const QString lastPort = i->field("ports").section(',', -1);
    const QRect client = geometry(*main);
    activate(*main);
    clickOpening(client.topLeft() + QPoint(355, 248));  // the port list
    settle();                                           // the list takes the keyboard
    keys({"End", "Return"});
    check(i->waitForState("port=" + pattern(lastPort) + " .* whole=1 ", 10000),
          "I: the last port, " + lastPort + ", chosen and shown whole in the list", i->output());
    chooseSpeedAbove(*main);
    check(i->waitForState("speed=921600 ", 10000), "I: speed 921600 chosen", i->output());
    moveAndSettle(*main, *i, QPoint(211, 137));
    const QPoint closedFrame = i->physicalFrame();
    closeWindow(*main);
    check(i->waitForEnd(30000), "I: closed", i->output());
    i.reset();
    const QStringList stored = prefix().values(userSettingsKey());
    for (const QString& want :
         {"Com port REG_SZ " + lastPort, QString("Baudrate REG_DWORD 0x2"),
          dwordLine("Left", closedFrame.x()), dwordLine("Top", closedFrame.y()),
          QString("Minimized REG_DWORD 0x0")})
        check(stored.contains(want), "I: stored per user: " + want, stored.join('\n'));
    check(!prefix().reg({"query", machineSettingsKey()}).ok(),
          "I: nothing under the machine-wide key");

    WineWindow j(prefix(), "J");
    const auto next = waitForWindow(kWindowCaption, 90000);
    ASSERT_TRUE(next) << "J: the window did not start\n" << tail(j.output()).toStdString();
    j.waitForState("port=" + pattern(lastPort) + " speed=921600 ", 10000);
    check(
        j.stateMatches("port=" + pattern(lastPort) + " speed=921600 "),
        "J: port " + lastPort + " and speed 921600 applied from the user's key (" + j.state() + ")",
        j.output());
    checkPlaceApplied("J", j, *next, closedFrame);
    closeWindow(*next);
    check(j.waitForEnd(30000), "J: closed", j.output());
}

}  // namespace
}  // namespace quillet::test
