// The window on a real desktop: an X server with a window manager at 96 or
// 144 dots per inch (QUILLET_TEST_DPI, one test program each), read back as
// a user sees it: where the window manager put the frame, whether the window
// is minimised, the pixels on the screen, the keys pressed.
#include "support/DesktopProgram.h"
#include "support/LeakSuppressions.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QDir>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolTip>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/PortChoice.h"
#include "app/Unit1.h"
#include "app/store/FileSettingsStore.h"
#include "sim/Image.h"
#include "sim/PtySimulator.h"
#include "support/WindowTestSupport.h"

namespace quillet::app {
namespace {

constexpr int kDpi = QUILLET_TEST_DPI;
// Qt's own scale factor on top (QT_SCALE_FACTOR, as a user may set it): a
// fractional one puts widgets between screen pixels.
#ifdef QUILLET_TEST_SCALE_FACTOR
constexpr double kScaleFactor = QUILLET_TEST_SCALE_FACTOR;
#else
constexpr double kScaleFactor = 1;
#endif
constexpr bool kWholeFactor = kScaleFactor == static_cast<int>(kScaleFactor);

test::Desktop& desktop() {
    return test::programDesktop(kDpi);
}
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new test::DesktopEnding(kDpi));

QApplication& desktopApplication() {
    return test::desktopApplication(kDpi, kScaleFactor);
}

class DesktopTest : public ::testing::Test {
  protected:
    DesktopTest() { qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path())); }

    void SetUp() override { ASSERT_TRUE(desktop().ok()); }

    std::string settingsPath() const {
        return config.filePath("quillet/settings.ini").toStdString();
    }
    void store(const std::map<std::string, int>& values) {
        store::FileSettingsStore file(settingsPath());
        ASSERT_TRUE(file.open(kCaption, true));
        for (const auto& [name, value] : values) file.writeInt(name, value);
        ASSERT_TRUE(file.close());
    }
    std::optional<int> stored(const char* name) const {
        store::FileSettingsStore file(settingsPath());
        if (!file.open(kCaption, false)) return std::nullopt;
        return file.readInt(name);
    }

    // A shown window that lists `names` (changes reach it when `watched` changes).
    std::unique_ptr<TForm1> window() {
        PortSource source;
        source.list = [this] { return names; };
        source.watched = {watched.path().toStdString()};
        auto form = std::make_unique<TForm1>(nullptr, std::move(source));
        form->show();
        return form;
    }

    // Physical screen pixels per pixel of the design (96 dpi).
    static double scale() { return kDpi / 96.0 * kScaleFactor; }
    // Qt's pixels per pixel of the design: the window scales itself by dpi.
    static double layoutScale() { return kDpi / 96.0; }

    QApplication& app = desktopApplication();
    QTemporaryDir config;
    QTemporaryDir watched;
    std::vector<std::string> names;
};

// Close and reopen three times: the frame comes back where it was, and the
// stored "Left"/"Top" are that frame's outer corner; a window stored as
// minimised reopens minimised and, restored, shows at its place. Positions
// no screen shows (a screen gone, or values near the ends of the range) are
// left to the window manager, and what it chose is stored.
struct Trip {
    const char* name;
    int left, top, minimized;
    bool placedAsStored;
    // left and top are where the frame's bottom right corner ends on the
    // screen (the window's size at this scale taken off).
    bool fromBottomRight = false;
};

void PrintTo(const Trip& t, std::ostream* os) {
    *os << t.name;
}

class RoundTrip : public DesktopTest, public ::testing::WithParamInterface<Trip> {};

TEST_P(RoundTrip, FrameAndStateSurviveCloseAndReopen) {
    Trip t = GetParam();
    if (t.fromBottomRight) {
        t.left -= qRound(380 * scale());
        t.top -= qRound(270 * scale());
    }
    store({{"Left", t.left}, {"Top", t.top}, {"Minimized", t.minimized}});
    // Between screen pixels (a fractional factor) not every pixel can be
    // reached: a place may then be off by one, once, and must not creep.
    const int slack = kWholeFactor ? 0 : 1;
    std::vector<QPoint> places;
    for (int cycle = 1; cycle <= 3; ++cycle) {
        SCOPED_TRACE("cycle " + std::to_string(cycle));
        auto form = window();
        const auto frame = test::Desktop::frameOf(form->winId());
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->iconic, t.minimized != 0);
        EXPECT_EQ(frame->client.size(), QSize(qRound(380 * scale()), qRound(270 * scale())));
        if (t.placedAsStored) {
            EXPECT_LE(std::abs(frame->outer.left() - t.left), slack) << frame->outer.left();
            EXPECT_LE(std::abs(frame->outer.top() - t.top), slack) << frame->outer.top();
        } else {
            // Placed by the window manager: the title bar is on the screen.
            EXPECT_GE(frame->outer.top(), 0) << frame->outer.top();
            EXPECT_LE(frame->client.top(), 1024) << frame->client.top();
            EXPECT_GE(std::min(frame->outer.right(), 1279) - std::max(frame->outer.left(), 0) + 1,
                      std::min(frame->outer.width(), qRound(120 * scale())))
                << frame->outer.left();
        }
        places.push_back(frame->outer.topLeft());

        ASSERT_TRUE(form->close());
        EXPECT_LE(std::abs(stored("Left").value_or(INT_MIN) - frame->outer.left()), slack);
        EXPECT_LE(std::abs(stored("Top").value_or(INT_MIN) - frame->outer.top()), slack);
        EXPECT_EQ(stored("Minimized"), t.minimized != 0 ? 1 : 0);
    }
    EXPECT_EQ(places[2], places[1]);
    if (kWholeFactor) {
        EXPECT_EQ(places[1], places[0]);
    }
    if (t.minimized) {
        auto form = window();
        ASSERT_TRUE(test::Desktop::frameOf(form->winId()));
        form->showNormal();
        const bool restored = test::waitUntil([&] {
            const auto frame = test::Desktop::frameOf(form->winId(), 2000);
            return frame && !frame->iconic;
        });
        ASSERT_TRUE(restored);
        const QPoint at = test::Desktop::frameOf(form->winId())->outer.topLeft();
        EXPECT_LE((at - QPoint(t.left, t.top)).manhattanLength(), kWholeFactor ? 0 : 2);
    }
}

INSTANTIATE_TEST_SUITE_P(Desktop, RoundTrip,
                         ::testing::Values(Trip{"Normal", 300, 218, 0, true},
                                           Trip{"NearTheTop", 10, 10, 0, true},
                                           Trip{"AtTheCorner", 0, 0, 0, true},
                                           Trip{"Minimized", 300, 218, 1, true},
                                           Trip{"MinimizedAnyValue", 420, 160, 7, true},
                                           Trip{"OffEveryScreen", -30000, -30000, 0, false},
                                           // Only the frame's bottom right 38 x 29 px show.
                                           Trip{"OnlyACornerShows", 38, 29, 0, false, true},
                                           // The title bar above the screen.
                                           Trip{"TitleBarAboveTheScreen", 300, -12, 0, false},
                                           // Only 38 px of the title bar on the screen.
                                           Trip{"TitleBarAtTheRightEdge", 1280 - 38, 300, 0, false},
                                           Trip{"NearIntMax", INT_MAX, INT_MAX, 0, false},
                                           Trip{"NearIntMin", INT_MIN, INT_MIN, 0, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Whatever ports come and go, both lists keep their place and height, inside
// the window's 8-px margin, clear of the button and of each other, once the
// event loop has settled; a long name is elided, not let grow.
TEST_F(DesktopTest, ListsKeepTheirPlaceWhateverThePorts) {
    const std::vector<std::vector<std::string>> sets = {
        {"ttyUSB0"},
        {},
        {"ttyS1", "ttyUSB0", "ttyACM0"},
        {"x"},
        {"usb-0403_6001_A50285BI-if00-port0-and-a-rather-long-tail"},
        {"ttyUSB10", "COM3"},
    };
    auto form = window();
    ASSERT_TRUE(test::Desktop::frameOf(form->winId()));
    const int margin = qRound(8 * layoutScale());
    const int height = qRound(21 * layoutScale());
    std::optional<QRect> ports, speeds;
    int round = 0;
    for (const auto& set : sets) {
        SCOPED_TRACE("set " + std::to_string(round));
        names = set;
        // A change in the watched folder makes the window rebuild its list.
        QFile touch(watched.filePath(QString::number(++round)));
        ASSERT_TRUE(touch.open(QIODevice::WriteOnly));
        touch.close();
        // The ports there, in natural order (besides a chosen port now absent).
        const QStringList want = naturalOrder(set);
        ASSERT_TRUE(test::waitUntil([&] {
            QStringList present;
            for (int i = 0; i < form->SviCOMovi->count(); ++i)
                if (!isAbsentPort(*form->SviCOMovi, i)) present << form->SviCOMovi->itemText(i);
            return present == want;
        }));
        // The user picks the first port.
        if (!want.isEmpty()) {
            const int first = form->SviCOMovi->findText(want.first());
            form->SviCOMovi->setCurrentIndex(first);
            Q_EMIT form->SviCOMovi->activated(first);
            EXPECT_EQ(form->SviCOMovi->count(), want.size());
        }
        // Settle: Qt's deferred resizing of lists ran 20 ms after a change.
        QDeadlineTimer settle(400);
        while (!settle.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);

        const QRect p = form->SviCOMovi->geometry(), s = form->cbBaud->geometry();
        if (!ports) ports = p, speeds = s;
        EXPECT_EQ(p, *ports);
        EXPECT_EQ(s, *speeds);
        EXPECT_EQ(p.height(), height);
        EXPECT_EQ(s.height(), height);
        EXPECT_LE(p.right(), form->width() - margin - 1);
        EXPECT_LE(p.bottom(), form->height() - margin - 1);
        EXPECT_LT(s.right(), p.left());
        EXPECT_GT(s.left(), form->Button2->geometry().right());
        // The whole name is still the entry and its tooltip.
        if (!want.isEmpty()) {
            EXPECT_EQ(form->SviCOMovi->currentText(), want.first());
            EXPECT_EQ(form->SviCOMovi->toolTip(), want.first());
        }
    }
}

// The gauge's four borders are on the screen: black lines all along its
// edges, white inside them, at every scale.
TEST_F(DesktopTest, GaugeShowsAllFourBorders) {
    auto form = window();
    const auto frame = test::Desktop::frameOf(form->winId());
    ASSERT_TRUE(frame);
    form->setGaugeMax(100);
    form->setGaugePos(37);
    const double ratio = form->devicePixelRatioF();
    // The screen pixels between the gauge's rounded edges, from where the
    // window manager shows the window.
    const QPoint at = form->Gauge1->mapTo(form.get(), QPoint(0, 0));
    const QRect gauge(
        frame->client.topLeft() + QPoint(qRound(at.x() * ratio), qRound(at.y() * ratio)),
        frame->client.topLeft() + QPoint(qRound((at.x() + form->Gauge1->width()) * ratio) - 1,
                                         qRound((at.y() + form->Gauge1->height()) * ratio) - 1));
    const auto black = [](QRgb c) { return qGray(c) < 64; };
    QImage shot;
    const int mid = gauge.center().y();
    // Wait for the window to be painted: the gauge's bar turns black.
    ASSERT_TRUE(test::waitUntil([&] {
        shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        return black(shot.pixel(gauge.left() + 4, mid));
    }));
    int missing = 0;
    for (int x = gauge.left(); x <= gauge.right(); ++x)
        missing += !black(shot.pixel(x, gauge.top())) + !black(shot.pixel(x, gauge.bottom()));
    for (int y = gauge.top(); y <= gauge.bottom(); ++y)
        missing += !black(shot.pixel(gauge.left(), y)) + !black(shot.pixel(gauge.right(), y));
    EXPECT_EQ(missing, 0);
    // One pixel wide: white just inside on the right (beyond the bar and text).
    EXPECT_FALSE(black(shot.pixel(gauge.right() - 1, mid)));
    EXPECT_FALSE(black(shot.pixel(gauge.right() - 1, gauge.top() + 1)));
    EXPECT_FALSE(black(shot.pixel(gauge.right() - 1, gauge.bottom() - 1)));
}

// Enter and Space on the focused "Upload SW" button start an upload; with no
// port at all, it fails at opening and says that no port is selected.
TEST_F(DesktopTest, FocusedButtonTakesEnterAndSpace) {
    names.clear();
    auto form = window();
    ASSERT_TRUE(test::Desktop::frameOf(form->winId()));
    int ended = 0;
    QObject::connect(form.get(), &TForm1::uploadEnded, [&] { ++ended; });
    for (const char* key : {"Return", "KP_Enter", "space"}) {
        SCOPED_TRACE(key);
        form->activateWindow();
        form->Button2->setFocus();
        ASSERT_TRUE(test::waitUntil([&] {
            return QApplication::focusWidget() == form->Button2 && form->isActiveWindow();
        }));
        const int before = ended;
        ASSERT_TRUE(test::Desktop::run("xdotool", {"key", key}));
        ASSERT_TRUE(test::waitUntil([&] { return ended == before + 1; }));
        EXPECT_TRUE(form->Memo1->toPlainText().endsWith("Error:100"));
        EXPECT_TRUE(form->Memo1->toolTip().contains("no port is selected"))
            << form->Memo1->toolTip().toStdString();
        EXPECT_FALSE(form->Memo1->toolTip().contains("directory"));
    }
}

// The user types a file name into the file dialog, letting its completer pop
// up, and presses Enter: the upload goes on, no popup stays behind, and the
// next key on "Upload SW" starts the next upload.
TEST_F(DesktopTest, NoPopupStaysAfterATypedFileName) {
    QTemporaryDir files;
    const std::vector<uint8_t> image = sim::makeAppImage(1500);
    {
        QFile file(files.filePath("app.cry"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(reinterpret_cast<const char*>(image.data()), qint64(image.size()));
        QFile other(files.filePath("app.crx"));  // something for the completer to offer
        ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    }
    const QString before = QDir::currentPath();
    QDir::setCurrent(files.path());
    sim::Scenario scenario;
    scenario.image = image;
    scenario.powerOnAgain = true;
    sim::PtySimulator device(scenario);
    device.publish("ttyDSK0");
    device.start();
    names = {"ttyDSK0"};
    auto form = window();
    ASSERT_TRUE(test::Desktop::frameOf(form->winId()));
    int ended = 0;
    QObject::connect(form.get(), &TForm1::uploadEnded, [&] { ++ended; });
    const auto fileDialog = [] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        return dialog && dialog->isActiveWindow() ? dialog : nullptr;
    };
    const auto popups = [] {
        QStringList shown;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->windowType() == Qt::Popup)
                shown << QString::fromLatin1(w->metaObject()->className());
        return shown;
    };

    // What the user sees of the file dialog, read on the window's thread for
    // the user's.
    std::atomic<bool> dialogOpen = false, editFocused = false, completerShown = false,
                      typed = false;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        auto* edit =
            dialog ? dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")) : nullptr;
        dialogOpen = dialog != nullptr;
        editFocused = edit && edit->hasFocus();
        completerShown = edit && edit->completer() && edit->completer()->popup()->isVisible();
        typed = edit && edit->text() == QStringLiteral("app.cry");
    });
    look.start(10);

    // The user, at the keyboard, while the dialog's own loop runs the window.
    const auto activeTitle = [] {
        return test::Desktop::read("xdotool", {"getactivewindow", "getwindowname"}).trimmed();
    };
    std::atomic<bool> dialogSeen = false, giveUp = false;
    std::thread user([&] {
        // Waits for what the user looks for on the screen (30 s at the most).
        const auto sees = [&](const std::function<bool()>& what) {
            for (int i = 0; i < 3000 && !what() && !giveUp; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            return what();
        };
        while (activeTitle() != "Select Update File") {
            if (giveUp) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        dialogSeen = true;
        sees([&] { return editFocused.load(); });
        test::Desktop::run("xdotool", {"key", "ctrl+a"});
        test::Desktop::run("xdotool", {"type", "--delay", "80", "app.cr"});
        sees([&] { return completerShown.load(); });
        test::Desktop::run("xdotool", {"type", "--delay", "80", "y"});
        sees([&] { return typed.load(); });
        test::Desktop::run("xdotool", {"key", "Return"});
        // An Enter that only took the completer's offer needs another.
        sees([&] { return !dialogOpen || !completerShown; });
        if (dialogOpen) test::Desktop::run("xdotool", {"key", "Return"});
    });
    // Reaching the file dialog is the scene: an upload that the simulated
    // device lost before it (a busy machine) is started again, as a user would.
    for (int attempt = 1; attempt <= 3; ++attempt) {
        form->Button2->click();
        if (!test::waitUntil([&] { return ended == attempt; }, 90000) || dialogSeen) break;
    }
    giveUp = true;
    user.join();
    look.stop();
    ASSERT_TRUE(dialogSeen) << form->Memo1->toPlainText().toStdString();
    ASSERT_TRUE(test::waitUntil([&] { return !form->uploading(); }, 60000));
    EXPECT_TRUE(form->Memo1->toPlainText().endsWith("Finished."))
        << form->Memo1->toPlainText().toStdString();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(popups().join(',').toStdString(), "");

    // The next key on the focused button starts the next upload (its file
    // dialog, should the device get that far, is cancelled).
    ASSERT_TRUE(test::waitUntil(
        [&] { return QApplication::focusWidget() == form->Button2 && form->isActiveWindow(); }));
    QTimer cancel;
    QObject::connect(&cancel, &QTimer::timeout, [&] {
        if (QFileDialog* dialog = fileDialog()) dialog->reject();
    });
    cancel.start(50);
    const int endedBefore = ended;
    ASSERT_TRUE(test::Desktop::run("xdotool", {"key", "space"}));
    EXPECT_TRUE(test::waitUntil([&] { return form->uploading() || ended > endedBefore; }, 10000))
        << "the key did not start an upload";
    EXPECT_TRUE(test::waitUntil([&] { return ended > endedBefore; }, 60000));
    QDir::setCurrent(before);
}

// A keyboard user: the window starts with the focus on "Upload SW", shown;
// after an error, Tab reaches the log, Shift+F10 opens its menu, whose first
// entry explains the error in a box of its own (wrapped, closed by Escape),
// "About" tells the version and the licence, F1 opens the help. The
// explanation is also the log's wrapped tooltip and its description for
// screen readers.
TEST_F(DesktopTest, ErrorExplanationAndVersionByKeyboard) {
    names.clear();
    auto form = window();
    ASSERT_TRUE(test::Desktop::frameOf(form->winId()));
    ASSERT_TRUE(test::waitUntil(
        [&] { return QApplication::focusWidget() == form->Button2 && form->isActiveWindow(); }));
    EXPECT_TRUE(form->testAttribute(Qt::WA_KeyboardFocusChange));  // focus frame drawn
    int ended = 0;
    QObject::connect(form.get(), &TForm1::uploadEnded, [&] { ++ended; });
    ASSERT_TRUE(test::Desktop::run("xdotool", {"key", "Return"}));
    ASSERT_TRUE(test::waitUntil([&] { return ended == 1; }));
    ASSERT_TRUE(form->Memo1->toPlainText().endsWith("Error:100"));
    EXPECT_TRUE(Qt::mightBeRichText(form->Memo1->toolTip()))
        << form->Memo1->toolTip().toStdString();
    EXPECT_TRUE(form->Memo1->accessibleDescription().contains("no port is selected"))
        << form->Memo1->accessibleDescription().toStdString();

    ASSERT_TRUE(test::Desktop::run("xdotool", {"key", "Tab"}));
    ASSERT_TRUE(test::waitUntil([&] { return QApplication::focusWidget() == form->Memo1; }));

    const auto openMenu = [&]() -> QMenu* {
        QToolTip::hideText();
        if (!test::Desktop::run("xdotool", {"key", "shift+F10"})) return nullptr;
        QMenu* menu = nullptr;
        test::waitUntil([&] {
            menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            return menu && menu->isVisible();
        });
        return menu;
    };
    const auto box = []() -> QMessageBox* {
        auto* b = qobject_cast<QMessageBox*>(QApplication::activeWindow());
        return b && b->isVisible() ? b : nullptr;
    };

    QMenu* menu = openMenu();
    ASSERT_TRUE(menu);
    QStringList entries;
    for (QAction* a : menu->actions())
        if (!a->isSeparator()) entries << a->text();
    ASSERT_FALSE(entries.isEmpty());
    EXPECT_EQ(entries.first(), "&Explain Error:100") << entries.join('|').toStdString();
    EXPECT_TRUE(entries.contains("&About Quillet")) << entries.join('|').toStdString();
    ASSERT_TRUE(test::Desktop::run("xdotool", {"key", "e"}));
    ASSERT_TRUE(test::waitUntil([&] { return box() != nullptr; }));
    EXPECT_EQ(box()->windowTitle(), "Error:100");
    EXPECT_TRUE(box()->text().contains("no port is selected")) << box()->text().toStdString();
    const QRect available = box()->screen()->availableGeometry();
    EXPECT_LE(box()->frameGeometry().width(), available.width() / 2);  // wrapped, not one line
    ASSERT_TRUE(test::Desktop::run("xdotool", {"key", "Escape"}));
    ASSERT_TRUE(test::waitUntil([&] { return box() == nullptr; }));

    menu = openMenu();
    ASSERT_TRUE(menu);
    ASSERT_TRUE(test::Desktop::run("xdotool", {"key", "a"}));
    ASSERT_TRUE(test::waitUntil([&] { return box() != nullptr; }));
    EXPECT_TRUE(box()->text().contains("quillet 0.0.1.2")) << box()->text().toStdString();
    EXPECT_TRUE(box()->text().contains("MIT licence")) << box()->text().toStdString();
    ASSERT_TRUE(test::Desktop::run("xdotool", {"key", "Escape"}));
    ASSERT_TRUE(test::waitUntil([&] { return box() == nullptr; }));

    // F1: what to do, what the codes mean, where the uploads are recorded.
    ASSERT_TRUE(test::Desktop::run("xdotool", {"key", "F1"}));
    ASSERT_TRUE(test::waitUntil([&] { return box() != nullptr; }));
    EXPECT_EQ(box()->windowTitle(), "Quillet Help");
    for (const char* part : {"Upload SW", "40-45", "records.sqlite"})
        EXPECT_TRUE(box()->text().contains(part)) << part << "\n" << box()->text().toStdString();
    ASSERT_TRUE(test::Desktop::run("xdotool", {"key", "Escape"}));
    ASSERT_TRUE(test::waitUntil([&] { return box() == nullptr; }));
}

// Another program with the same settings (a second Quillet started) opens
// below and right of the first window, both title bars in sight; closed
// where it opened, it leaves the stored place the first window's.
TEST_F(DesktopTest, SecondWindowOpensBelowAndRightOfTheFirst) {
    store({{"Left", 200}, {"Top", 150}, {"Minimized", 0}});
    auto form = window();
    const auto first = test::Desktop::frameOf(form->winId());
    ASSERT_TRUE(first);
    ASSERT_EQ(first->outer.topLeft(), QPoint(200, 150));

    QProcess second;  // the same display, settings and runtime folder
    // The sanitizer build's list of library leaks, for the second program too.
    QTemporaryDir files;
    const QString suppressions = files.filePath("lsan.supp");
    ASSERT_TRUE(test::writeLeakSuppressions(suppressions.toStdString()));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString lsan = env.value("LSAN_OPTIONS");
    env.insert("LSAN_OPTIONS",
               (lsan.isEmpty() ? QString() : lsan + ":") + "suppressions=" + suppressions);
    second.setProcessEnvironment(env);
    second.start(QStringLiteral(QUILLET_APP), {});
    ASSERT_TRUE(second.waitForStarted(10000));
    unsigned long other = 0;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            const QString ids = test::Desktop::read(
                "xdotool", {"search", "--onlyvisible", "--name", "^Quillet v0"});
            for (const QString& id : ids.split('\n', Qt::SkipEmptyParts))
                if (id.toULong() != form->winId()) other = id.toULong();
            return other != 0;
        },
        60000))
        << second.readAllStandardError().toStdString();
    const auto next = test::Desktop::frameOf(other);
    ASSERT_TRUE(next);
    const int step = qRound(26 * scale());
    const int slack = kWholeFactor ? 0 : 1;
    EXPECT_LE(std::abs(next->outer.left() - (200 + step)), slack) << next->outer.left();
    EXPECT_LE(std::abs(next->outer.top() - (150 + step)), slack) << next->outer.top();
    EXPECT_EQ(first, test::Desktop::frameOf(form->winId()));

    second.terminate();  // as the close button: it stores its settings
    ASSERT_TRUE(second.waitForFinished(30000));
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
    EXPECT_EQ(stored("Left"), 200);
    EXPECT_EQ(stored("Top"), 150);
}

// A file dragged from another program's window (GTK's drag and drop over X,
// as the usual file managers do) and dropped onto the window: a .cry file is
// uploaded, byte for byte; anything else is refused in the note, and the
// device gets nothing.
TEST_F(DesktopTest, FileDraggedFromAFileManagerIsUploaded) {
    QTemporaryDir files;
    const std::vector<uint8_t> image = sim::makeAppImage(1500);
    for (const char* name : {"dragged.cry", "notes.txt"}) {
        QFile file(files.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(reinterpret_cast<const char*>(image.data()), qint64(image.size()));
    }
    sim::Scenario scenario;
    scenario.image = image;
    scenario.powerOnAgain = true;
    sim::PtySimulator device(scenario);
    device.publish("ttyDRG0");
    device.start();
    names = {"ttyDRG0"};
    auto form = window();
    const auto frame = test::Desktop::frameOf(form->winId());
    ASSERT_TRUE(frame);
    int ended = 0;
    QObject::connect(form.get(), &TForm1::uploadEnded, [&] { ++ended; });
    // Where the log's middle is on the screen.
    const double ratio = form->devicePixelRatioF();
    const QPoint log = form->Memo1->mapTo(form.get(), form->Memo1->rect().center());
    const QPoint drop =
        frame->client.topLeft() + QPoint(qRound(log.x() * ratio), qRound(log.y() * ratio));

    for (const char* name : {"notes.txt", "dragged.cry"}) {
        SCOPED_TRACE(name);
        const bool isImage = QString::fromLatin1(name).endsWith(".cry");
        QProcess source;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("NO_AT_BRIDGE", "1");  // no accessibility bus to look for
        env.insert("GDK_BACKEND", "x11");
        source.setProcessEnvironment(env);
        // On the side of the screen that the window leaves free, low down.
        const int x = frame->outer.center().x() < 640 ? 1040 : 40;
        source.start("/usr/bin/python3", {QStringLiteral(QUILLET_DRAG_SOURCE), files.filePath(name),
                                          QString::number(x), "840"});
        QString said;
        const auto hear = [&](const char* what) {
            return test::waitUntil(
                [&] {
                    said += QString::fromLocal8Bit(source.readAllStandardOutput());
                    return said.contains(QLatin1String(what));
                },
                60000);
        };
        ASSERT_TRUE(hear("ready"))
            << said.toStdString() << source.readAllStandardError().toStdString();
        const QString id =
            test::Desktop::read("xdotool", {"search", "--onlyvisible", "--name", "^Drag source$"})
                .split('\n', Qt::SkipEmptyParts)
                .value(0);
        const auto from = test::Desktop::frameOf(id.toULong());
        ASSERT_TRUE(from);
        ASSERT_FALSE(from->outer.intersects(frame->outer));
        const QPoint start = from->client.center();

        // The person: presses on the file, moves it over in steps, lets go
        // over the log, while the window runs its events here.
        std::atomic<bool> done = false;
        std::thread person([&] {
            QStringList steps = {"mousemove",
                                 QString::number(start.x()),
                                 QString::number(start.y()),
                                 "sleep",
                                 "0.2",
                                 "mousedown",
                                 "1"};
            for (int i = 1; i <= 10; ++i) {
                const QPoint at = start + (drop - start) * i / 10;
                steps << "sleep"
                      << "0.1"
                      << "mousemove" << QString::number(at.x()) << QString::number(at.y());
            }
            steps << "sleep"
                  << "0.5"
                  << "mousemove" << QString::number(drop.x() + 1) << QString::number(drop.y())
                  << "sleep"
                  << "0.5"
                  << "mouseup"
                  << "1";
            test::Desktop::run("xdotool", steps);
            done = true;
        });
        const bool moved = test::waitUntil([&] { return done.load(); }, 60000);
        person.join();
        ASSERT_TRUE(moved);
        EXPECT_TRUE(hear("ended")) << said.toStdString();
        if (isImage) {
            ASSERT_TRUE(test::waitUntil([&] { return ended == 1; }, 60000))
                << form->Memo1->toPlainText().toStdString() << "\n"
                << said.toStdString();
            EXPECT_TRUE(form->Memo1->toPlainText().endsWith("Finished."))
                << form->Memo1->toPlainText().toStdString();
            ASSERT_TRUE(device.waitForUploads(1, std::chrono::seconds(5)));
            const sim::HostSeen record = device.record();
            ASSERT_EQ(record.uploads.at(0).segments.size(), 1u);
            EXPECT_EQ(record.uploads[0].segments[0].data,
                      std::vector<uint8_t>(image.begin() + 1, image.end()));
        } else {
            ASSERT_TRUE(test::waitUntil([&] { return form->ErrorNote->isVisible(); }, 10000))
                << said.toStdString();
            EXPECT_TRUE(
                form->findChild<QLabel*>("ErrorNoteText")->text().startsWith(files.filePath(name)))
                << form->findChild<QLabel*>("ErrorNoteText")->text().toStdString();
            EXPECT_EQ(ended, 0);
            EXPECT_TRUE(device.record().received.empty());
        }
        source.terminate();
        EXPECT_TRUE(source.waitForFinished(30000));
    }
}

}  // namespace
}  // namespace quillet::app
