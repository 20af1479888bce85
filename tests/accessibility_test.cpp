// The window as a screen reader sees it: the program on an X server with a
// window manager and an accessibility bus, its tree read over AT-SPI (the
// way Orca reads it) before and after an upload to the simulated device.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <chrono>
#include <string>
#include <memory>
#include <vector>

#include "app/store/FileSettingsStore.h"
#include "sim/Image.h"
#include "sim/PtySimulator.h"
#include "support/Desktop.h"

namespace quillet {
namespace {

// A private session bus; the accessibility bus starts on it when asked for.
class SessionBus {
  public:
    // Keeps the first line the daemon prints, which is its address. If it fails to start or stays
    // silent for 10 s, the address stays empty and each test stops at its check on it.
    SessionBus() {
        daemon_.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
        if (!daemon_.waitForStarted(10000)) return;
        while (address_.isEmpty() && daemon_.waitForReadyRead(10000))
            address_ = QString::fromLatin1(daemon_.readLine()).trimmed();
    }
    // Kills the daemon if it has not ended within 10 s of terminate, so it never outlives the
    // fixture.
    ~SessionBus() {
        daemon_.terminate();
        if (!daemon_.waitForFinished(10000)) daemon_.kill();
    }
    const QString& address() const { return address_; }

  private:
    QProcess daemon_;
    QString address_;
};

// Members are built in declaration order: the desktop, then the bus, then the temporary folders.
// env starts as a copy of this process's environment, and each test adds its own keys.
class Accessibility : public ::testing::Test {
  protected:
    // The tree of the running program, one object a line (atspi_tree.py).
    QStringList tree(qint64 pid) {
        // The reader gets the fixture's env, so it reaches the same display and bus as the
        // program. A nonzero exit shows the script's standard error.
        QProcess reader;
        reader.setProcessEnvironment(env);
        reader.start("/usr/bin/python3", {QUILLET_ATSPI_TREE, QString::number(pid)});
        EXPECT_TRUE(reader.waitForFinished(60000));
        const QString err = QString::fromLocal8Bit(reader.readAllStandardError());
        EXPECT_EQ(reader.exitCode(), 0) << err.toStdString();
        return QString::fromLocal8Bit(reader.readAllStandardOutput())
            .split('\n', Qt::SkipEmptyParts);
    }
    // The line of the object with this role and name; empty when there is none.
    static QString object(const QStringList& lines, const QString& role, const QString& name) {
        // The first matching line wins. A null name (QString()) matches any name of that role; an
        // empty but non-null name matches only an empty field.
        for (const QString& l : lines) {
            const QStringList f = l.trimmed().split('|');
            if (f.size() >= 2 && f[0] == role && (name.isNull() || f[1] == name))
                return l.trimmed();
        }
        return {};
    }
    // value(n) gives an empty string past the last field, so asking a field of a missing object
    // fails the EXPECT instead of crashing.
    static QString field(const QString& line, int n) { return line.split('|').value(n); }

    test::Desktop desktop{96};
    SessionBus bus;
    QTemporaryDir ports, config, files;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
};

TEST_F(Accessibility, ScreenReaderSeesNamedControlsAndTheGaugeValue) {
    ASSERT_TRUE(desktop.ok());
    ASSERT_FALSE(bus.address().isEmpty());
    // Set in this process so the simulator publishes where the program's QUILLET_PORT_DIR points.
    qputenv("QUILLET_PORT_DIR", QFile::encodeName(ports.path()));
    const std::vector<uint8_t> image = sim::makeAppImage(3000);
    const QString imagePath = files.filePath("update.cry");
    {
        QFile file(imagePath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(reinterpret_cast<const char*>(image.data()), qint64(image.size()));
    }
    sim::Scenario scenario;
    scenario.image = image;
    sim::PtySimulator device(scenario);
    device.publish("ttyA11Y");
    device.start();

    // The keys send the program to the private display and bus, force accessibility on, and keep
    // its settings in a temporary folder. They also start an upload of the image on ttyA11Y by
    // themselves. QUILLET_QUIT_AFTER_MS is removed so the program stays up until the tree has been
    // read.
    env.insert("DISPLAY", QString::fromStdString(desktop.display()));
    env.insert("DBUS_SESSION_BUS_ADDRESS", bus.address());
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    env.insert("QUILLET_PORT_DIR", ports.path());
    env.insert("XDG_CONFIG_HOME", config.path());
    env.insert("XDG_RUNTIME_DIR", files.path());
    env.insert("QUILLET_DEMO_AUTOPLAY", imagePath);
    env.insert("QUILLET_DEMO_PORT", "ttyA11Y");
    env.remove("QUILLET_QUIT_AFTER_MS");
    QProcess program;
    program.setProcessEnvironment(env);
    program.start(QUILLET_APP, {});
    ASSERT_TRUE(program.waitForStarted(10000));
    QString out;
    // Reads until the end line appears or 60 s pass with no output.
    while (!out.contains("upload ended:") && program.waitForReadyRead(60000))
        out += QString::fromLocal8Bit(program.readAllStandardOutput());
    ASSERT_TRUE(out.contains("upload ended: Finished.")) << out.toStdString();

    // The tree is read after the upload, so the gauge should stand at 100.
    const QStringList lines = tree(program.processId());
    const std::string all = lines.join('\n').toStdString();
    // role|name|value|states|labelled-by|description
    const QString window = object(lines, "frame", "Quillet v0.1 by torvane.example");
    EXPECT_FALSE(window.isEmpty()) << all;
    EXPECT_FALSE(object(lines, "text", "Log").isEmpty()) << all;
    const QString gauge = object(lines, "progress bar", "Progress");
    // Example: a gauge line "progress bar|Progress|100|..." gives "100" as field 2.
    EXPECT_EQ(field(gauge, 2), "100") << all;
    const QString ports = object(lines, "combo box", "ttyA11Y");
    // Each combo box is found by the item it shows and must be labelled by its caption through
    // labelled-by.
    EXPECT_EQ(field(ports, 4), "Serial port") << all;
    const QString speeds = object(lines, "combo box", "4000000");
    EXPECT_EQ(field(speeds, 4), "Speed (baud)") << all;
    const QString button = object(lines, "push button", "Upload SW");
    EXPECT_TRUE(field(button, 3).contains("focused")) << all;

    program.terminate();
    ASSERT_TRUE(program.waitForFinished(60000));
}


// The station window: every tile named by its slot and described by what it
// shows (the outcome in words), every total and control named.
TEST_F(Accessibility, ScreenReaderSeesEveryStationTile) {
    ASSERT_TRUE(desktop.ok());
    ASSERT_FALSE(bus.address().isEmpty());
    qputenv("QUILLET_PORT_DIR", QFile::encodeName(ports.path()));
    const std::vector<uint8_t> image = sim::makeAppImage(3000);
    const QString imagePath = files.filePath("update.cry");
    {
        QFile file(imagePath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(reinterpret_cast<const char*>(image.data()), qint64(image.size()));
    }
    {
        // The operator's and station's names were given at an earlier start.
        store::FileSettingsStore settings(config.filePath("quillet/settings.ini").toStdString());
        ASSERT_TRUE(settings.open("Quillet Station", true));
        settings.writeString("Operator", "Ana");
        settings.writeInt("Names asked", 1);
        ASSERT_TRUE(settings.close());
    }
    sim::Scenario scenario;
    scenario.image = image;
    std::vector<std::unique_ptr<sim::PtySimulator>> devices;
    QStringList args{"--station"};
    // Four simulators, ttyTILE0 to ttyTILE3, each passed as a --port. With --start the run begins
    // as the program opens.
    for (int i = 0; i < 4; ++i) {
        devices.push_back(std::make_unique<sim::PtySimulator>(scenario));
        devices.back()->publish("ttyTILE" + std::to_string(i));
        devices.back()->start();
        args << "--port" << QStringLiteral("ttyTILE%1").arg(i);
    }
    args << "--file" << imagePath << "--start";

    env.insert("DISPLAY", QString::fromStdString(desktop.display()));
    env.insert("DBUS_SESSION_BUS_ADDRESS", bus.address());
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    env.insert("QUILLET_PORT_DIR", ports.path());
    env.insert("XDG_CONFIG_HOME", config.path());
    env.insert("XDG_RUNTIME_DIR", files.path());
    // A private record file. QUILLET_TEST_REPORT makes the program print its totals, which the
    // loop below waits on.
    env.insert("QUILLET_DB", files.filePath("station.sqlite"));
    env.insert("QUILLET_TEST_REPORT", "1");
    env.remove("QUILLET_QUIT_AFTER_MS");
    QProcess program;
    program.setProcessEnvironment(env);
    program.start(QUILLET_APP, args);
    ASSERT_TRUE(program.waitForStarted(10000));
    QString out;
    // Waits until all four boards have passed, or until 60 s pass with no output.
    while (!out.contains("passed=4") && program.waitForReadyRead(60000))
        out += QString::fromLocal8Bit(program.readAllStandardOutput());
    ASSERT_TRUE(out.contains("passed=4")) << out.toStdString();

    const QStringList lines = tree(program.processId());
    const std::string all = lines.join('\n').toStdString();
    EXPECT_FALSE(object(lines, "frame", "Quillet Station").isEmpty()) << all;
    // Tiles are named Slot 1 to Slot 4 while the ports are ttyTILE0 to ttyTILE3. The last
    // non-label line with that name is kept.
    for (int i = 1; i <= 4; ++i) {
        QString tile;
        // The tile (its name label inside it is named so too).
        for (const QString& l : lines)
            if (field(l.trimmed(), 1) == QStringLiteral("Slot %1").arg(i) &&
                field(l.trimmed(), 0) != "label")
                tile = l.trimmed();
        ASSERT_FALSE(tile.isEmpty()) << i << "\n" << all;
        EXPECT_TRUE(field(tile, 3).contains("focusable")) << tile.toStdString();
        EXPECT_TRUE(field(tile, 5).startsWith("PASS; ttyTILE")) << tile.toStdString();
    }
    EXPECT_FALSE(object(lines, "push button", "Start").isEmpty()) << all;
    EXPECT_FALSE(object(lines, "push button", "Stop").isEmpty()) << all;
    // These are found by name alone, whatever their role.
    for (const char* name : {"Since Start", "Since the station opened", "Failed by code", "Image"}) {
        bool found = false;
        for (const QString& l : lines) found = found || field(l.trimmed(), 1) == name;
        EXPECT_TRUE(found) << name << "\n" << all;
    }

    program.terminate();  // closes as the close button does: the run stops first
    ASSERT_TRUE(program.waitForFinished(60000));
    // A normal exit shows the run stopped before the window closed, as the comment above says.
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
}

}  // namespace
}  // namespace quillet
