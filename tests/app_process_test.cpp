// The window program as a user starts it: answering --version and --help
// without a display, refusing what it cannot do, a settings file with a line that does not parse, and
// quit signals during an upload (a log-out, a closed terminal, Ctrl-C)
// against the simulated device on a pseudo-terminal.
#include <gtest/gtest.h>
#include <signal.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "records/SqliteStore.h"
#include "sim/Image.h"
#include "sim/PtySimulator.h"
#include "support/LeakSuppressions.h"
#include "support/SanitizerReport.h"
#include "support/Weston.h"

namespace quillet {
namespace {

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class AppProcess : public ::testing::Test {
  protected:
    AppProcess() {
        env.remove("QUILLET_DEMO_AUTOPLAY");
        env.remove("QUILLET_QUIT_AFTER_MS");
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("QUILLET_PORT_DIR", ports.path());
        env.insert("XDG_CONFIG_HOME", config.path());
        // The simulators publish in the program's port folder.
        qputenv("QUILLET_PORT_DIR", QFile::encodeName(ports.path()));
    }

    QString settingsPath() const { return config.filePath("quillet/settings.ini"); }

    void writeSettings(const QByteArray& content) const {
        ASSERT_TRUE(QDir().mkpath(config.filePath("quillet")));
        QFile file(settingsPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    std::unique_ptr<sim::PtySimulator> device(const std::string& name,
                                              sim::Scenario scenario = {}) {
        auto sim = std::make_unique<sim::PtySimulator>(std::move(scenario));
        sim->publish(name);
        sim->start();
        return sim;
    }

    void start(const QStringList& args = {}) {
        program.setProcessEnvironment(env);
        program.start(QUILLET_APP, args);
        ASSERT_TRUE(program.waitForStarted(10000));
    }
    void finish() {
        ASSERT_TRUE(program.waitForFinished(60000));
        out = QString::fromLocal8Bit(program.readAllStandardOutput());
        err = QString::fromLocal8Bit(program.readAllStandardError());
        test::expectNoSanitizerReport("quillet", err.toStdString());
    }

    QTemporaryDir ports;
    QTemporaryDir config;
    QTemporaryDir files;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    QProcess program;
    QString out, err;
};

// No display at all: the answer comes, the window is never tried.
TEST_F(AppProcess, VersionAndHelpNeedNoDisplay) {
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY", "XDG_SESSION_TYPE"})
        env.remove(name);
    start({"--version"});
    finish();
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << err.toStdString();
    EXPECT_EQ(out, "quillet 0.0.1.2\n");

    start({"--help"});
    finish();
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << err.toStdString();
    EXPECT_TRUE(out.startsWith("Usage: quillet")) << out.toStdString();
    EXPECT_TRUE(out.contains("--version")) << out.toStdString();

    // Refused, in a line of our own and a documented status, not by the
    // toolkit's abort: an unknown option, and the window without a desktop.
    start({"--bogus"});
    finish();
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 2);
    EXPECT_EQ(err, "quillet: unknown option --bogus (see quillet --help)\n");
    start({"update.cry"});
    finish();
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 3);
    EXPECT_TRUE(err.startsWith("quillet: no desktop to open the window on")) << err.toStdString();
}

// The station's command line: its options only with --station, each with
// its value; a link's set-up (ports, image, --start) runs hands-free without
// asking the operator's name, and the next start without options opens the
// station as it was left.
TEST_F(AppProcess, StationStartsFromItsCommandLineAndRemembersItsSlots) {
    struct Refused {
        QStringList args;
        const char* err;
    };
    const Refused refused[] = {
        {{"--port", "ttyS1"}, "quillet: --port, --file and --start go with --station (see quillet --help)\n"},
        {{"--start"}, "quillet: --port, --file and --start go with --station (see quillet --help)\n"},
        {{"--station", "--port"}, "quillet: --port needs a value (see quillet --help)\n"},
        {{"--station", "a.cry", "--file=b.cry"}, "quillet: one image file at most (see quillet --help)\n"},
    };
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.args.join(' ').toStdString());
        start(r.args);
        finish();
        EXPECT_EQ(program.exitCode(), 2);
        EXPECT_TRUE(err.endsWith(r.err)) << err.toStdString();
    }

    const std::vector<uint8_t> image = sim::makeAppImage(2000);
    const QString imagePath = files.filePath("line.cry");
    {
        QFile file(imagePath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(reinterpret_cast<const char*>(image.data()), qint64(image.size()));
    }
    sim::Scenario scenario;
    scenario.image = image;
    const auto a = device("ttyQ1", scenario);
    const auto b = device("ttyQ2", scenario);
    env.insert("QUILLET_DB", files.filePath("station.sqlite"));
    env.insert("QUILLET_TEST_REPORT", "1");
    env.insert("QUILLET_STATION_BOARDS", "2");
    start({"--station", "--port", "ttyQ1", "--port=ttyQ2", "--file", imagePath, "--start"});
    finish();
    EXPECT_EQ(program.exitCode(), 0) << err.toStdString();
    EXPECT_TRUE(out.contains("station: run=idle passed=2 failed=0 skipped=0 "
                             "slots=ttyQ1:stopped,ttyQ2:stopped"))
        << out.toStdString();
    EXPECT_TRUE(out.contains("station: run ended")) << out.toStdString();

    env.remove("QUILLET_STATION_BOARDS");
    env.insert("QUILLET_QUIT_AFTER_MS", "1000");
    start({"--station"});
    finish();
    EXPECT_EQ(program.exitCode(), 0) << err.toStdString();
    EXPECT_TRUE(out.contains("station: run=idle passed=0 failed=0 skipped=0 "
                             "slots=ttyQ1:waiting,ttyQ2:waiting"))
        << out.toStdString();
    EXPECT_TRUE(readAll(settingsPath()).contains("line.cry")) << readAll(settingsPath()).toStdString();
}

// One line that is no setting: the other values still apply, the file is left
// byte for byte (also when the window closes and would save), and standard
// error says so once.
TEST_F(AppProcess, SettingsWithAnUnparsableLineAreReadAndLeftAsTheyAre) {
    const auto first = device("ttyP1");
    const auto second = device("ttyP2");
    const QByteArray content =
        "[Quillet%20v0.1%20by%20torvane.example]\n"
        "Com%20port=ttyP2\n"
        "this line is not a setting\n"
        "Baudrate=0\n";
    writeSettings(content);
    env.insert("QUILLET_TEST_REPORT", "1");
    env.insert("QUILLET_QUIT_AFTER_MS", "1500");
    start();
    finish();
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << err.toStdString();
    EXPECT_TRUE(out.contains("ports=ttyP1,ttyP2 port=ttyP2 speed=115200 ")) << out.toStdString();
    EXPECT_EQ(readAll(settingsPath()).toStdString(), content.toStdString());
    const QStringList lines = err.split('\n', Qt::SkipEmptyParts).filter("not a setting");
    ASSERT_EQ(lines.size(), 1) << err.toStdString();
    EXPECT_TRUE(lines[0].contains(settingsPath())) << lines[0].toStdString();
}

// On Wayland the window can learn neither its place nor whether it is
// minimised: the stored place and state are kept as they were, run after run
// (no creep), whatever Qt reads.
TEST_F(AppProcess, WaylandKeepsTheStoredPlaceAndState) {
    test::Weston weston;
    ASSERT_TRUE(weston.ok()) << weston.output().toStdString();
    const QByteArray content =
        "[Quillet%20v0.1%20by%20torvane.example]\n"
        "Baudrate=1\nCom%20port=\nLeft=300\nMinimized=1\nTop=200\n";
    writeSettings(content);
    env.insert("QT_QPA_PLATFORM", "wayland");
    env.insert("WAYLAND_DISPLAY", test::Weston::socket());
    env.insert("XDG_RUNTIME_DIR", weston.runtimeDir());
    env.remove("DISPLAY");
    env.insert("QUILLET_QUIT_AFTER_MS", "1000");
    // Buffers in shared memory, as on this GPU-less machine anyway: else a
    // plugin of Qt's Wayland client, unloaded before the sanitizer build
    // looks for leaks, leaves objects of the Wayland client library whose
    // stacks no suppression can name any more.
    env.insert("QT_WAYLAND_CLIENT_BUFFER_INTEGRATION", "none");
    // The Wayland client library keeps a few objects to the end of the
    // process (the sanitizer build would report them as leaks).
    const QString suppressions = files.filePath("lsan.supp");
    ASSERT_TRUE(test::writeLeakSuppressions(suppressions.toStdString()));
    const QString lsan = env.value("LSAN_OPTIONS");
    env.insert("LSAN_OPTIONS",
               (lsan.isEmpty() ? QString() : lsan + ":") + "suppressions=" + suppressions);
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        start();
        finish();
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0) << err.toStdString();
        EXPECT_EQ(readAll(settingsPath()).toStdString(), content.toStdString());
    }
}

// A window killed while the device pulls the image leaves the board
// "interrupted" in the station's file (written down once the board was
// identified and the image chosen, before anything was written to it); the
// next start says so in the window's log, once, and lets the record go.
TEST_F(AppProcess, AWindowKilledMidUploadLeavesTheBoardInterrupted) {
    const std::vector<uint8_t> image = sim::makeAppImage(40000);  // ~3.5 s at 115200
    const QString imagePath = files.filePath("update.cry");
    {
        QFile file(imagePath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(reinterpret_cast<const char*>(image.data()), qint64(image.size()));
    }
    sim::Scenario scenario;
    scenario.image = image;
    scenario.baud = 115200;
    scenario.serial = {33, 0, 0, 0};
    const auto sim = device("ttyKILL", scenario);
    const std::string store = QFile::encodeName(files.filePath("station.sqlite")).toStdString();
    env.insert("QUILLET_DB", QString::fromStdString(store));
    env.insert("QUILLET_DEMO_AUTOPLAY", imagePath);
    env.insert("QUILLET_DEMO_PORT", "ttyKILL");
    start();
    ASSERT_TRUE(sim->waitFor(
        [](const sim::HostSeen& r) {
            return !r.uploads.empty() && r.uploads.back().requests.size() > 2;
        },
        std::chrono::seconds(60)));
    const auto pid = program.processId();
    ASSERT_EQ(::kill(static_cast<pid_t>(pid), SIGKILL), 0);
    ASSERT_TRUE(program.waitForFinished(30000));
    {
        records::SqliteStore kept(store);
        const auto all = kept.find({});
        ASSERT_EQ(all.size(), 1u);
        EXPECT_EQ(all[0].result, "interrupted");
        EXPECT_EQ(all[0].code, 3004);
        EXPECT_EQ(all[0].serial.value_or(-1), 33);
        EXPECT_EQ(all[0].port, "ttyKILL");
        EXPECT_EQ(kept.underWay().size(), 1u);
    }

    // The next start, no upload: its log says what the killed window left.
    env.remove("QUILLET_DEMO_AUTOPLAY");
    env.insert("QUILLET_TEST_REPORT", "1");
    start();
    const QString said = QStringLiteral(
                             "log: board 1 on ttyKILL (serial 33) was under way when the program "
                             "(process %1) stopped without ending: it is recorded as interrupted.")
                             .arg(pid);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!out.contains(said) && std::chrono::steady_clock::now() < until) {
        program.waitForReadyRead(500);
        out += QString::fromLocal8Bit(program.readAllStandardOutput());
    }
    EXPECT_TRUE(out.contains(said)) << out.toStdString();
    ASSERT_EQ(::kill(static_cast<pid_t>(program.processId()), SIGTERM), 0);
    const QString before = out;
    finish();
    out = before + out;
    EXPECT_EQ(program.exitCode(), 0) << err.toStdString();
    EXPECT_EQ(out.count(QStringLiteral("was under way")), 1) << out.toStdString();
    records::SqliteStore kept(store);
    EXPECT_TRUE(kept.underWay().empty());
    ASSERT_EQ(kept.find({}).size(), 1u);
    EXPECT_EQ(kept.find({})[0].result, "interrupted");
}

// A quit signal while the device pulls the image: the upload runs on to
// "Finished.", the device has the whole image, the settings are written when
// the window closes, and the program ends normally. Ctrl-C and Ctrl-\ come
// during a boot update (the worst place to be cut), with SIGINT at its
// default as in a terminal's foreground job.
struct QuitCase {
    int signal;
    const char* name;
    bool boot;
};

void PrintTo(const QuitCase& c, std::ostream* os) {
    *os << c.name;
}

class QuitSignal : public AppProcess, public ::testing::WithParamInterface<QuitCase> {};

TEST_P(QuitSignal, ClosesLikeTheWindowAfterTheUpload) {
    const QuitCase c = GetParam();
    // About 3.5 s for the image at 115200: time to be signalled.
    const std::vector<uint8_t> image =
        c.boot ? sim::makeBootImage(0x100, 40000) : sim::makeAppImage(40000);
    const QString imagePath = files.filePath("update.cry");
    {
        QFile file(imagePath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(reinterpret_cast<const char*>(image.data()), qint64(image.size()));
    }
    sim::Scenario scenario;
    scenario.image = image;
    scenario.baud = 115200;
    const auto sim = device("ttySIGQ", scenario);
    env.insert("QUILLET_DEMO_AUTOPLAY", imagePath);
    env.insert("QUILLET_DEMO_PORT", "ttySIGQ");
    env.insert("QUILLET_DEMO_CONFIRM", "yes");
    program.setChildProcessModifier([] {
        ::signal(SIGINT, SIG_DFL);
        ::signal(SIGQUIT, SIG_DFL);
    });
    start();
    ASSERT_TRUE(sim->waitFor(
        [](const sim::HostSeen& r) {
            return !r.uploads.empty() && !r.uploads.back().requests.empty();
        },
        std::chrono::seconds(60)));
    // Written when the upload started; it must come back from the closing.
    ASSERT_TRUE(QFile::remove(settingsPath()));
    ASSERT_EQ(::kill(static_cast<pid_t>(program.processId()), c.signal), 0);
    // A second Ctrl-C (an impatient user) does not cut it either.
    if (c.signal == SIGINT) {
        ASSERT_EQ(::kill(static_cast<pid_t>(program.processId()), c.signal), 0);
    }
    finish();
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << err.toStdString();
    EXPECT_EQ(program.exitCode(), 0) << err.toStdString();
    EXPECT_TRUE(out.contains("upload ended: Finished.")) << out.toStdString();
    ASSERT_TRUE(sim->waitForUploads(1, std::chrono::seconds(5)));
    const sim::HostSeen record = sim->record();
    const sim::ImageLayout layout = sim::splitImage(image);
    const sim::UploadSeen& seen = record.uploads.front();
    ASSERT_EQ(seen.segments.size(), layout.segments.size());
    for (size_t i = 0; i < layout.segments.size(); ++i)
        EXPECT_TRUE(seen.segments[i].data == layout.segments[i].data) << "segment " << i;
    EXPECT_TRUE(readAll(settingsPath()).contains("Com%20port=ttySIGQ"));
}

INSTANTIATE_TEST_SUITE_P(Program, QuitSignal,
                         ::testing::Values(QuitCase{SIGTERM, "SIGTERM", false},
                                           QuitCase{SIGHUP, "SIGHUP", false},
                                           QuitCase{SIGINT, "SIGINT", true},
                                           QuitCase{SIGQUIT, "SIGQUIT", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quillet
