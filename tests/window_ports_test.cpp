// The window's port list following ports as they come and go, with the real
// port change monitor watching a private stand-in for /dev and the private
// port folder; and the monitor's end with the window and with the program.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/PortChoice.h"
#include "app/Unit1.h"
#include "serial/PortFolder.h"
#include "serial/PortPath.h"
#include "sim/Image.h"
#include "sim/PtySimulator.h"
#include "support/Pty.h"
#include "support/SanitizerReport.h"
#include "support/WindowTestSupport.h"

namespace quillet::app {
namespace {

namespace fs = std::filesystem;
using test::runEventsFor;
using test::waitUntil;

QStringList shown(const TForm1& form) {
    QStringList names;
    for (int i = 0; i < form.SviCOMovi->count(); ++i) names << form.SviCOMovi->itemText(i);
    return names;
}

// The published ports as the window lists them.
QStringList listed() {
    return naturalOrder(test::privatePorts().list());
}

// Threads of this process, by id.
std::set<std::string> threadIds() {
    std::set<std::string> ids;
    for (const auto& entry : fs::directory_iterator("/proc/self/task"))
        ids.insert(entry.path().filename().string());
    return ids;
}

// Threads of this process that are not among `before`.
std::set<std::string> threadsSince(const std::set<std::string>& before) {
    std::set<std::string> added;
    for (const auto& id : threadIds())
        if (!before.count(id)) added.insert(id);
    return added;
}

class PortsTest : public ::testing::Test {
  public:
    QApplication& app = test::application();

    ~PortsTest() override { published.clear(); }

    static fs::path folder() { return serial::portFolder(); }

    // A port `name`: a link in the port folder to a pseudo-terminal of its own.
    void publish(const std::string& name) {
        auto pty = std::make_unique<test::Pty>();
        ASSERT_FALSE(pty->path.empty());
        published[name] = std::make_unique<serial::PublishedPort>(folder(), name, pty->path);
        ptys[name] = std::move(pty);
    }
    void unpublish(const std::string& name) { published.erase(name); }
    // The link `name` replaced at once by a new link to the same terminal.
    void relink(const std::string& name) {
        const fs::path temp = fs::path(elsewhere.path().toStdString()) / name;
        fs::create_symlink(fs::read_symlink(folder() / name), temp);
        fs::rename(temp, folder() / name);
    }
    // A file that is no port comes and goes in the stand-in /dev.
    void strayFile() {
        const fs::path path = fs::path(fakeDev.path().toStdString()) / "ttyNOPORT";
        std::ofstream{path};
        fs::remove(path);
    }

    // The window following the stand-in /dev and the port folder.
    std::unique_ptr<TForm1> window() {
        app::PortSource ports =
            test::privatePorts({fakeDev.path().toStdString(), folder().string()});
        ports.handedOver = [this] { ++handedOver; };
        auto form = std::make_unique<TForm1>(nullptr, std::move(ports));
        QObject::connect(form->SviCOMovi->model(), &QAbstractItemModel::rowsRemoved,
                         [this] { ++rebuilds; });
        return form;
    }

    QTemporaryDir fakeDev;
    QTemporaryDir elsewhere;  // same file system, not watched
    std::map<std::string, std::unique_ptr<test::Pty>> ptys;
    std::map<std::string, std::unique_ptr<serial::PublishedPort>> published;  // links go first
    int rebuilds = 0;
    std::atomic<int> handedOver = 0;  // changes the monitor handed to the window
};

// Kept: the chosen port, present; Absent: the chosen port, gone from the
// system, still chosen and marked absent; None: an empty list.
enum class Then { Kept, Absent, None };

struct ChangeCase {
    const char* name;
    std::vector<std::string> before;
    // Changes the ports; `chosen` is the selected entry (the last one).
    std::function<void(PortsTest&, const std::string& chosen)> change;
    Then selection;
};

void PrintTo(const ChangeCase& c, std::ostream* os) {
    *os << c.name;
}

class ListFollowsPorts : public PortsTest, public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(ListFollowsPorts, WithinASecondKeepingTheChoice) {
    const ChangeCase& c = GetParam();
    for (const std::string& name : c.before) publish(name);
    const std::unique_ptr<TForm1> form = window();
    ASSERT_EQ(shown(*form).size(), int(c.before.size()));
    const QString chosen = form->SviCOMovi->itemText(form->SviCOMovi->count() - 1);
    form->SviCOMovi->setCurrentIndex(form->SviCOMovi->count() - 1);
    rebuilds = 0;

    QElapsedTimer clock;
    clock.start();
    c.change(*this, chosen.toStdString());
    QStringList present = shown(*form);
    if (c.selection == Then::Absent) present.removeOne(chosen);
    ASSERT_TRUE(waitUntil(
        [&] {
            present = shown(*form);
            if (c.selection == Then::Absent) present.removeOne(chosen);
            return rebuilds > 0 && present == listed();
        },
        5000))
        << shown(*form).join(',').toStdString();
    EXPECT_LT(clock.elapsed(), 1000);

    switch (c.selection) {
        case Then::Kept:
            EXPECT_EQ(form->SviCOMovi->currentText(), chosen);
            EXPECT_NE(form->SviCOMovi->currentIndex(), 0);  // not merely the first
            break;
        case Then::Absent:
            EXPECT_FALSE(listed().contains(chosen));
            EXPECT_EQ(form->SviCOMovi->currentText(), chosen);
            EXPECT_TRUE(isAbsentPort(*form->SviCOMovi, form->SviCOMovi->currentIndex()));
            EXPECT_TRUE(form->SviCOMovi->toolTip().contains("not connected now"))
                << form->SviCOMovi->toolTip().toStdString();
            break;
        case Then::None:
            EXPECT_EQ(form->SviCOMovi->count(), 0);
            EXPECT_EQ(form->SviCOMovi->currentIndex(), -1);
            EXPECT_EQ(form->SviCOMovi->currentText(), "");
            break;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Window, ListFollowsPorts,
    ::testing::Values(
        ChangeCase{"NewPort",
                   {"COM1", "COM5"},
                   [](PortsTest& t, const std::string&) { t.publish("COM7"); },
                   Then::Kept},
        ChangeCase{"ChosenPortGone",
                   {"COM1", "COM5", "COM7"},
                   [](PortsTest& t, const std::string& chosen) { t.unpublish(chosen); },
                   Then::Absent},
        ChangeCase{"OtherPortGone",
                   {"COM1", "COM5", "COM7"},
                   [](PortsTest& t, const std::string&) {
                       t.unpublish(listed().first().toStdString());  // the chosen is the last
                   },
                   Then::Kept},
        ChangeCase{"LinkReplacedBySameTarget",
                   {"COM1", "COM5"},
                   [](PortsTest& t, const std::string& chosen) { t.relink(chosen); },
                   Then::Kept},
        ChangeCase{"StrayFileInDev",
                   {"COM1", "COM5"},
                   [](PortsTest& t, const std::string&) { t.strayFile(); },
                   Then::Kept},
        ChangeCase{"LastPortGone",
                   {"COM1"},
                   [](PortsTest& t, const std::string& chosen) { t.unpublish(chosen); },
                   Then::Absent}),
    [](const auto& info) { return std::string(info.param.name); });

// With nothing chosen (no port at all at the start), the first port that
// comes is selected; a chosen port that went is not replaced by one that
// comes, only the user picks another, and then the absent entry goes.
TEST_F(PortsTest, APortThatComesIsSelectedOnlyWhenNoneIsChosen) {
    const std::unique_ptr<TForm1> form = window();
    ASSERT_EQ(form->SviCOMovi->currentIndex(), -1);
    publish("COM1");
    ASSERT_TRUE(waitUntil([&] { return form->SviCOMovi->count() == 1; }, 5000));
    EXPECT_EQ(form->SviCOMovi->currentText(), "COM1");

    unpublish("COM1");
    publish("COM2");
    ASSERT_TRUE(waitUntil(
        [&] {
            return shown(*form) == QStringList{"COM1", "COM2"};
        },
        5000))
        << shown(*form).join(',').toStdString();
    EXPECT_EQ(form->SviCOMovi->currentText(), "COM1");
    EXPECT_TRUE(isAbsentPort(*form->SviCOMovi, 0));
    EXPECT_FALSE(isAbsentPort(*form->SviCOMovi, 1));

    // The user picks COM2 (as the open list does it): COM1 leaves the list.
    form->SviCOMovi->setCurrentIndex(1);
    Q_EMIT form->SviCOMovi->activated(1);
    EXPECT_EQ(shown(*form), QStringList{"COM2"});
    EXPECT_EQ(form->SviCOMovi->currentText(), "COM2");
}

// Ports are listed in natural order, whatever order the system gives.
TEST_F(PortsTest, PortsInNaturalOrder) {
    for (const char* name : {"ttyUSB10", "ttyACM0", "ttyUSB2", "ttyUSB1", "COM10", "COM9"})
        publish(name);
    const std::unique_ptr<TForm1> form = window();
    EXPECT_EQ(shown(*form),
              (QStringList{"COM9", "COM10", "ttyACM0", "ttyUSB1", "ttyUSB2", "ttyUSB10"}));
}

// The upload waits for the device on COM1 (a terminal with nobody behind it)
// while the ports change: the list is rebuilt at once, and the upload goes on
// with the port it opened.
TEST_F(PortsTest, ChangeDuringAnUploadRebuildsTheListAndTheUploadKeepsItsPort) {
    publish("COM1");
    const std::unique_ptr<TForm1> form = window();
    form->show();
    form->SviCOMovi->setCurrentIndex(form->SviCOMovi->findText("COM1"));
    ASSERT_EQ(shown(*form), QStringList{"COM1"});  // nothing of the machine's
    int ended = 0;
    QObject::connect(form.get(), &TForm1::uploadEnded, [&] { ++ended; });
    form->Button2->click();
    ASSERT_TRUE(waitUntil(
        [&] { return form->Memo1->toPlainText().contains("Please, power on device..."); }, 5000));

    publish("COM2");
    unpublish("COM1");
    ASSERT_TRUE(waitUntil(
        [&] {
            return shown(*form) == QStringList{"COM1", "COM2"} && isAbsentPort(*form->SviCOMovi, 0);
        },
        5000));
    EXPECT_EQ(form->SviCOMovi->currentText(), "COM1");
    EXPECT_TRUE(form->uploading());
    EXPECT_FALSE(form->SviCOMovi->isEnabled());

    // The device powers on, on the port the upload opened.
    const test::Pty& com1 = *ptys.at("COM1");
    com1.write({'Z'});
    ASSERT_TRUE(waitUntil([&] { return ended == 1; }, 15000));
    const std::vector<uint8_t> sent = com1.drain();
    EXPECT_NE(std::find(sent.begin(), sent.end(), 0xFF), sent.end());
    EXPECT_TRUE(form->SviCOMovi->isEnabled());
    EXPECT_EQ(form->SviCOMovi->currentText(), "COM1");
}

// Two devices, the second chosen. Its adapter is re-plugged (gone for 0.7 s,
// then back): the choice survives and the next upload updates that device,
// never the other. An upload started while it is gone ends like a missing
// port (Error:100, with why); the other device gets nothing either.
TEST_F(PortsTest, ReplugKeepsTheChosenDevice) {
    QTemporaryDir files;
    const std::vector<uint8_t> image = sim::makeAppImage(2000);
    const QString imagePath = files.filePath("app.cry");
    {
        QFile file(imagePath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(reinterpret_cast<const char*>(image.data()), qint64(image.size()));
    }
    sim::Scenario scenario;
    scenario.image = image;
    scenario.powerOnAgain = true;
    const auto device = [&scenario](const std::string& name) {
        auto sim = std::make_unique<sim::PtySimulator>(scenario);
        sim->publish(name);
        sim->start();
        return sim;
    };
    std::unique_ptr<sim::PtySimulator> first = device("ttySIM1");
    std::unique_ptr<sim::PtySimulator> second = device("ttySIM2");

    const std::unique_ptr<TForm1> form = window();
    form->show();
    ASSERT_EQ(shown(*form), (QStringList{"ttySIM1", "ttySIM2"}));
    form->SviCOMovi->setCurrentIndex(1);
    Q_EMIT form->SviCOMovi->activated(1);
    int ended = 0;
    QObject::connect(form.get(), &TForm1::uploadEnded, [&] { ++ended; });
    // The user picks the image in the file dialog.
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog) return;
        dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(imagePath);
        static_cast<QDialog*>(dialog)->accept();
    });
    answer.start(10);

    second.reset();  // unplugged
    ASSERT_TRUE(waitUntil([&] { return isAbsentPort(*form->SviCOMovi, 1); }, 5000));
    runEventsFor(700);  // gone for a while, the window running
    second = device("ttySIM2");  // plugged in again
    ASSERT_TRUE(waitUntil(
        [&] { return shown(*form).size() == 2 && !isAbsentPort(*form->SviCOMovi, 1); }, 5000));
    EXPECT_EQ(form->SviCOMovi->currentText(), "ttySIM2");

    form->Button2->click();
    ASSERT_TRUE(waitUntil([&] { return ended == 1; }, 30000));
    EXPECT_TRUE(form->Memo1->toPlainText().endsWith("Finished."))
        << form->Memo1->toPlainText().toStdString();
    EXPECT_TRUE(second->waitForUploads(1, std::chrono::seconds(5)));
    EXPECT_EQ(first->uploadsCompleted(), 0);

    second.reset();  // unplugged again; an upload now
    ASSERT_TRUE(waitUntil([&] { return isAbsentPort(*form->SviCOMovi, 1); }, 5000));
    form->Button2->click();
    ASSERT_TRUE(waitUntil([&] { return ended == 2; }, 30000));
    EXPECT_TRUE(form->Memo1->toPlainText().endsWith("Error:100"))
        << form->Memo1->toPlainText().toStdString();
    EXPECT_TRUE(form->Memo1->toolTip().contains("ttySIM2 is not connected now"))
        << form->Memo1->toolTip().toStdString();
    EXPECT_EQ(form->SviCOMovi->currentText(), "ttySIM2");
    EXPECT_TRUE(first->record().received.empty());  // not a byte to the other device
}

// The monitor hands a change over and waits for the window, which is busy
// and then destroys itself: no deadlock, and the monitor's thread is gone.
TEST_F(PortsTest, DestroyingTheWindowWhileAChangeWaitsEndsTheMonitor) {
    window().reset();  // Qt's own threads, if any, start here
    const std::set<std::string> before = threadIds();

    auto form = window();
    EXPECT_FALSE(threadsSince(before).empty());  // the monitor's
    // Handed over, not handled: the window is busy (this thread handles no events).
    publish("COM3");
    QElapsedTimer handing;
    handing.start();
    while (handedOver == 0 && handing.elapsed() < 5000)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_GE(handedOver, 1);
    QElapsedTimer clock;
    clock.start();
    form.reset();
    EXPECT_LT(clock.elapsed(), 5000);
    // A joined thread can stay listed by the system for a moment.
    QElapsedTimer listed;
    listed.start();
    while (!threadsSince(before).empty() && listed.elapsed() < 5000)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(threadsSince(before).empty());
    EXPECT_EQ(rebuilds, 0);
    // The hand-over still queued is delivered now, and finds no window.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

// The program with its monitor busy is closed, and ends cleanly.
TEST_F(PortsTest, ProgramClosedWhilePortsChangeExitsCleanly) {
    QTemporaryDir config;
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("QUILLET_PORT_DIR", QString::fromStdString(folder().string()));
    env.insert("XDG_CONFIG_HOME", config.path());
    env.insert("QUILLET_QUIT_AFTER_MS", "1500");
    env.remove("QUILLET_DEMO_AUTOPLAY");
    program.setProcessEnvironment(env);
    program.start(QUILLET_APP, {});
    ASSERT_TRUE(program.waitForStarted(10000));

    QElapsedTimer clock;
    clock.start();
    for (int i = 0; program.state() != QProcess::NotRunning && clock.elapsed() < 20000; ++i) {
        const std::string name = "CHURN" + std::to_string(i % 4);
        if (ptys.count(name)) {
            unpublish(name);
            ptys.erase(name);
        } else {
            publish(name);
        }
        program.waitForFinished(10);
    }
    if (program.state() != QProcess::NotRunning) {
        ASSERT_TRUE(program.waitForFinished(20000));
    }
    const std::string err = program.readAllStandardError().toStdString();
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << err;
    test::expectNoSanitizerReport("quillet", err);
    // Closing stored the settings.
    EXPECT_TRUE(QFile::exists(config.filePath("quillet/settings.ini")));
}

}  // namespace
}  // namespace quillet::app
