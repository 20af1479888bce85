// The installer (out/quillet-setup.exe of scripts/windows-package.sh, made
// once by the cross build's fixture) under Wine, each test in a fresh prefix
// of its own on a private X desktop:
//   SilentInstallAndUninstall  /S installs the window, its DLLs and the
//       licence texts, a Start menu entry, its version and size in the
//       Uninstall key; the installed window starts and closes; the "Quillet
//       Station" entry opens the station window (quillet.exe --station);
//       the silent uninstall removes it;
//   PagesAsAUser  the pages' default buttons (I Agree, Install, Finish with
//       "Start Quillet" ticked); the window starts from the last page.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <cstdio>
#include <memory>

#include "UserCheck.h"
#include "WinePrefix.h"
#include "WineWindow.h"
#include "support/Desktop.h"

namespace quillet::test {
namespace {

QString version() {
    return fromEnv("QUILLET_VERSION");
}

// The folder's size as du counts it, in KiB.
qint64 folderKib(const QString& folder) {
    const Ran du =
        runProgram("du", {"-sk", folder}, QProcessEnvironment::systemEnvironment(), 30000);
    return du.out.section('\t', 0, 0).toLongLong();
}

// The ids of this prefix's processes whose command line is `commandLine`
// (Wine shows a Windows program's command line as the process's own).
QList<qint64> processesOf(const WinePrefix& prefix, const QString& commandLine) {
    QList<qint64> ids;
    const QByteArray mine = "WINEPREFIX=" + QFile::encodeName(prefix.path());
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 id = entry.toLongLong(&number);
        if (!number) continue;
        QFile cmdline("/proc/" + entry + "/cmdline"), environ("/proc/" + entry + "/environ");
        if (!cmdline.open(QIODevice::ReadOnly) || !environ.open(QIODevice::ReadOnly)) continue;
        const QString line = QString::fromUtf8(cmdline.readAll().replace('\0', ' ')).trimmed();
        if (line == commandLine && environ.readAll().split('\0').contains(mine)) ids << id;
    }
    return ids;
}

class Installer : public WineDesktopTest {
  protected:
    void SetUp() override {
        WineDesktopTest::SetUp();
        if (HasFatalFailure()) return;
        setup_ = prefix_->work() + "/quillet-setup.exe";
        ASSERT_TRUE(QFile::copy(fromEnv("QUILLET_INSTALLER"), setup_))
            << "the installer " << fromEnv("QUILLET_INSTALLER").toStdString()
            << " (scripts/windows-package.sh)";
        std::printf("installer: %lld KiB\n", QFileInfo(setup_).size() / 1024);
        installed_ = prefix_->path() + "/drive_c/Program Files/Quillet";
        menu_ =
            prefix_->path() + "/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Quillet";
    }

    QString setup_, installed_, menu_;
};

TEST_F(Installer, SilentInstallAndUninstall) {
    WinePrefix& prefix = *prefix_;
    const Ran install = prefix.wine({setup_, "/S"}, 120000);
    check(install.exit == 0 && QFile::exists(installed_ + "/quillet.exe"),
          QString("installer: /S exits 0 (got %1) and installs quillet.exe").arg(install.exit),
          install.out);
    bool all = true;
    for (const char* file : {"Qt6Widgets.dll", "platforms/qwindows.dll", "libstdc++-6.dll",
                             "quillet-cli.exe", "licenses/qt/LGPL-3.0-only.txt", "uninstall.exe"})
        all = all && QFile::exists(installed_ + "/" + file);
    check(all, "installer: Qt DLLs, platform plugin, runtime DLLs, quillet-cli.exe, licence texts");
    check(QFile::exists(menu_ + "/Quillet.lnk") && QFile::exists(menu_ + "/Quillet Station.lnk"),
          "installer: Start menu entries for the window and the station");

    const QStringList key =
        prefix.values("HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quillet");
    check(key.contains("DisplayVersion REG_SZ " + version()),
          "installer: Apps & features shows version " + version(), key.join('\n'));
    const std::optional<int> size = dwordOf(key, "EstimatedSize");
    const qint64 kib = folderKib(installed_);
    check(size && *size * 10LL >= kib * 9 && *size * 10LL <= kib * 11,
          QString("installer: and the size, %1 KiB (the folder: %2 KiB)")
              .arg(size ? QString::number(*size) : QString("none"))
              .arg(kib),
          key.join('\n'));

    {
        WineWindow window(prefix, "installed", {}, "C:\\Program Files\\Quillet\\quillet.exe",
                          prefix.work());
        const auto id = waitForWindow(kWindowCaption, 90000);
        check(id.has_value(), "installer: the installed window starts", window.output());
        if (id) {
            // Closed once it is up (its first state line): an Alt+F4 that
            // comes while Wine still sets the window up can be lost.
            window.waitForState(" native=", 30000);
            closeWindow(*id);
            check(window.waitForEnd(30000), "installer: the installed window closes",
                  window.output());
        }
    }

    {
        // The station's entry opened as from the Start menu: Wine's start
        // follows the link and returns; the program it started is found by
        // its command line among this prefix's processes.
        const QString entry =
            "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\"
            "Quillet\\Quillet Station.lnk";
        const QString started = "C:\\Program Files\\Quillet\\quillet.exe --station";
        prefix.wine({"start", entry}, 60000, prefix.work());
        const auto id = waitForWindow("Quillet Station", 90000);
        QList<qint64> station;
        waitFor([&] { return !(station = processesOf(prefix, started)).isEmpty(); }, 10000);
        check(
            id.has_value() && station.size() == 1,
            "installer: the \"Quillet Station\" entry starts " + started + ", the station window");
        if (id) {
            // An Alt+F4 that comes while Wine still sets the window up can be
            // lost (and the program prints nothing to wait on): pressed again
            // until the program has ended.
            const auto running = [&] { return !processesOf(prefix, started).isEmpty(); };
            for (int i = 0; i < 6 && running(); ++i) {
                closeWindow(*id);
                waitFor([&] { return !running(); }, 5000);
            }
            check(!running(), "installer: the station closes");
        }
    }

    prefix.wine({installed_ + "/uninstall.exe", "/S"}, 120000);
    // The uninstaller copies itself away and returns at once: wait for its work.
    check(
        waitFor([&] { return !QFileInfo::exists(installed_) && !QFileInfo::exists(menu_); }, 60000),
        "installer: /S uninstall removes the program and the menu entry");
}

TEST_F(Installer, PagesAsAUser) {
    // As a user installs: the pages' default buttons; the window starts from
    // the last page (through Explorer).
    QProcess setup;
    setup.setProcessEnvironment(prefix_->env());
    setup.setStandardInputFile(QProcess::nullDevice());
    setup.setStandardOutputFile(prefix_->work() + "/setup-pages.log");
    setup.setStandardErrorFile(prefix_->work() + "/setup-pages.log", QIODevice::Append);
    setup.setWorkingDirectory(prefix_->work());
    setup.start("timeout", {"300", "wine", setup_});
    const QString log = prefix_->work() + "/setup-pages.log";

    // NSIS ends its caption with a space.
    const QString caption = "Quillet " + version() + " Setup";
    std::optional<unsigned long> page;
    waitFor([&] { return (page = findWindow(caption)) || (page = findWindow(caption + " ")); },
            60000);
    ASSERT_TRUE(page) << "installer pages: no setup window titled \"" << caption.toStdString()
                      << "\"\n"
                      << tail(readText(log)).toStdString();
    check(true, "installer pages: the version in the caption (" + caption + ")");
    activate(*page);
    keys({"Return"});  // I Agree
    settle(2000);      // the folder page comes
    activate(*page);
    keys({"Return"});  // Install
    check(waitFor([&] { return QFile::exists(installed_ + "/uninstall.exe"); }, 120000),
          "installer pages: installed", readText(log));
    settle(2000);  // the Finish page comes
    activate(*page);
    keys({"Return"});  // Finish, "Start Quillet" ticked
    const auto window = waitForWindow(kWindowCaption, 60000);
    if (check(window.has_value(),
              "installer pages: the Finish page starts the window (through Explorer)",
              readText(log)))
        closeWindow(*window);
    setup.waitForFinished(30000);
    if (setup.state() != QProcess::NotRunning) {
        setup.terminate();
        setup.waitForFinished(5000);
    }
}

}  // namespace
}  // namespace quillet::test
