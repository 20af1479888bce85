// The window's port list following ports as they come and go, with the real
// port change monitor watching a private stand-in for /dev and the private
// port folder; and the monitor's end with the window and with the program.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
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

#include "app/Unit1.h"
#include "serial/PortFolder.h"
#include "serial/PortPath.h"
#include "support/Pty.h"
#include "support/SanitizerReport.h"
#include "support/WindowTestSupport.h"

// Fontconfig keeps a cache for the life of the process; LeakSanitizer reports it.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

namespace quillet::app {
namespace {

namespace fs = std::filesystem;
using test::waitUntil;

QStringList shown(const TForm1& form) {
    QStringList names;
    for (int i = 0; i < form.SviCOMovi->count(); ++i) names << form.SviCOMovi->itemText(i);
    return names;
}

// The published ports as the window lists them, in the system's order.
QStringList listed() {
    QStringList names;
    for (const std::string& name : test::privatePorts().list())
        names << QString::fromStdString(name);
    return names;
}

// Threads of this process.
int threadCount() {
    int n = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/task")) ++n;
    return n;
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
        auto form = std::make_unique<TForm1>(
            nullptr, test::privatePorts({fakeDev.path().toStdString(), folder().string()}));
        QObject::connect(form->SviCOMovi->model(), &QAbstractItemModel::rowsRemoved,
                         [this] { ++rebuilds; });
        return form;
    }

    QTemporaryDir fakeDev;
    QTemporaryDir elsewhere;  // same file system, not watched
    std::map<std::string, std::unique_ptr<test::Pty>> ptys;
    std::map<std::string, std::unique_ptr<serial::PublishedPort>> published;  // links go first
    int rebuilds = 0;
};

enum class Then { Kept, First, None };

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
    ASSERT_TRUE(waitUntil([&] { return rebuilds > 0 && shown(*form) == listed(); }, 5000))
        << shown(*form).join(',').toStdString();
    EXPECT_LT(clock.elapsed(), 1000);

    switch (c.selection) {
        case Then::Kept:
            EXPECT_EQ(form->SviCOMovi->currentText(), chosen);
            EXPECT_NE(form->SviCOMovi->currentIndex(), 0);  // not merely the first
            break;
        case Then::First:
            EXPECT_FALSE(shown(*form).contains(chosen));
            EXPECT_EQ(form->SviCOMovi->currentIndex(), 0);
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
                   Then::First},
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
                   Then::None}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PortsTest, AfterTheLastPortWentTheNextOneIsSelected) {
    publish("COM1");
    const std::unique_ptr<TForm1> form = window();
    unpublish("COM1");
    ASSERT_TRUE(waitUntil([&] { return form->SviCOMovi->count() == 0; }, 5000));
    ASSERT_EQ(form->SviCOMovi->currentIndex(), -1);

    publish("COM2");
    ASSERT_TRUE(waitUntil([&] { return form->SviCOMovi->count() == 1; }, 5000));
    EXPECT_EQ(form->SviCOMovi->currentIndex(), 0);
    EXPECT_EQ(form->SviCOMovi->currentText(), "COM2");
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
    ASSERT_TRUE(waitUntil([&] { return shown(*form) == QStringList{"COM2"}; }, 5000));
    EXPECT_EQ(form->SviCOMovi->currentText(), "COM2");
    EXPECT_TRUE(form->uploading());
    EXPECT_FALSE(form->SviCOMovi->isEnabled());

    // The device powers on, on the port the upload opened.
    const test::Pty& com1 = *ptys.at("COM1");
    com1.write({'Z'});
    ASSERT_TRUE(waitUntil([&] { return ended == 1; }, 15000));
    const std::vector<uint8_t> sent = com1.drain();
    EXPECT_NE(std::find(sent.begin(), sent.end(), 0xFF), sent.end());
    EXPECT_TRUE(form->SviCOMovi->isEnabled());
    EXPECT_EQ(form->SviCOMovi->currentText(), "COM2");
}

// The monitor hands a change over and waits for the window, which is busy
// and then destroys itself: no deadlock, and the monitor's thread is gone.
TEST_F(PortsTest, DestroyingTheWindowWhileAChangeWaitsEndsTheMonitor) {
    window().reset();  // Qt's own threads, if any, start here
    test::waitUntil([] { return false; }, 200);
    const int before = threadCount();

    auto form = window();
    EXPECT_GT(threadCount(), before);
    publish("COM3");                                              // handed over, not handled:
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the window is busy
    QElapsedTimer clock;
    clock.start();
    form.reset();
    EXPECT_LT(clock.elapsed(), 5000);
    // A joined thread can stay listed by the system for a moment.
    QElapsedTimer listed;
    listed.start();
    while (threadCount() != before && listed.elapsed() < 5000)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(threadCount(), before);
    EXPECT_EQ(rebuilds, 0);
    test::waitUntil([] { return false; }, 100);  // a late hand-over finds no window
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
