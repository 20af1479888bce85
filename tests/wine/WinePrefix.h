// A Wine prefix of a test's own: a copy of a booted template prefix in a
// temporary folder, with its own Wine server. The template is booted once
// (wineboot takes tens of seconds) and copied for every test (a fraction of a
// second), so each test starts from the same fresh machine and none sees what
// another did to the registry or the disk.
//
// Where things are comes from the environment the cross build's ctest gives:
//   QUILLET_WIN_BUILD      the cross build (quillet-cli.exe, quillet.exe, ...)
//   QUILLET_WINE_TEMPLATE  where the booted template is kept
//   QUILLET_DEVSIM         the device simulator (a Linux program)
// The template is booted by wine-template.sh beside this file, when missing.
#pragma once

#include <pwd.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

namespace quillet::test {

inline QString fromEnv(const char* name, const QString& fallback = {}) {
    const char* v = std::getenv(name);
    return v && *v ? QString::fromLocal8Bit(v) : fallback;
}

// The cross build's folder and a program in it ("cli/quillet-cli.exe").
inline QString winBuild() { return fromEnv("QUILLET_WIN_BUILD"); }
inline QString winProgram(const QString& relative) { return winBuild() + "/" + relative; }
inline QString devsimProgram() { return fromEnv("QUILLET_DEVSIM"); }

// The user's name as Wine names the user's folder.
inline QString userName() {
    const passwd* pw = ::getpwuid(::getuid());
    return pw ? QString::fromLocal8Bit(pw->pw_name) : QString();
}

// A text file as a Windows program wrote it, carriage returns removed; "" when unreadable.
inline QString readText(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).remove('\r') : QString();
}

// Polls `done` every 50 ms for up to `ms`.
inline bool waitFor(const std::function<bool()>& done, int ms) {
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QThread::msleep(50);
    }
    return true;
}

// A program's end: its exit code (-1 when it ran out of time or did not
// start) and what it wrote on stdout and stderr, carriage returns removed.
struct Ran {
    int exit = -1;
    QString out;
    bool ok() const { return exit == 0; }
};

inline Ran runProgram(const QString& program, const QStringList& args,
                      const QProcessEnvironment& env, int limitMs, const QString& cwd = {}) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.setStandardInputFile(QProcess::nullDevice());
    if (!cwd.isEmpty()) p.setWorkingDirectory(cwd);
    p.start(program, args);
    Ran r;
    if (!p.waitForFinished(limitMs)) {
        p.kill();
        p.waitForFinished(5000);
        r.out = QString::fromUtf8(p.readAll()).remove('\r');
        return r;
    }
    r.out = QString::fromUtf8(p.readAll()).remove('\r');
    if (p.exitStatus() == QProcess::NormalExit) r.exit = p.exitCode();
    return r;
}

class WinePrefix {
  public:
    // A fresh prefix; with `display` false, Wine is kept off any X server.
    explicit WinePrefix(bool display = false) : display_(display) {
        if (!work_.isValid()) return;
        const QString tmpl = templatePath();
        if (!ensureTemplate(tmpl)) return;
        prefix_ = work_.path() + "/prefix";
        if (runProgram("cp", {"-a", tmpl, prefix_}, QProcessEnvironment::systemEnvironment(), 120000)
                .exit != 0)
            return;
        ok_ = startServer();
    }
    ~WinePrefix() {
        if (!prefix_.isEmpty()) runProgram("wineserver", {"-k"}, env(), 20000);
    }
    WinePrefix(const WinePrefix&) = delete;
    WinePrefix& operator=(const WinePrefix&) = delete;

    bool ok() const { return ok_; }
    // The prefix itself and a folder beside it for the test's own files.
    const QString& path() const { return prefix_; }
    QString work() const { return work_.path(); }
    // Z: is the Linux root: a Linux path as a Windows program takes it.
    static QString windowsPath(const QString& linuxPath) { return "Z:" + linuxPath; }
    // The user's Documents: a real folder of the prefix, as on Windows.
    QString documents() const {
        return prefix_ + "/drive_c/users/" + userName() + "/Documents";
    }

    QProcessEnvironment env() const {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert("WINEPREFIX", prefix_);
        e.insert("WINEARCH", "win64");
        e.insert("WINEDEBUG", "-all");
        e.insert("WINEDLLOVERRIDES", "mscoree,mshtml=");
        e.remove("WAYLAND_DISPLAY");
        if (!display_) e.remove("DISPLAY");
        return e;
    }

    // A Windows program (or a Wine tool: "reg", "wineboot") run to its end.
    Ran wine(const QStringList& args, int limitMs = 60000, const QString& cwd = {}) const {
        return runProgram("wine", args, env(), limitMs, cwd);
    }
    Ran reg(const QStringList& args) const { return wine(QStringList{"reg"} + args, 30000); }
    // `reg query KEY` as "name type data" lines.
    QStringList values(const QString& key) const {
        QStringList lines;
        const Ran r = reg({"query", key});
        for (QString line : r.out.split('\n')) {
            if (!line.startsWith("    ")) continue;
            lines << line.trimmed().replace(QRegularExpression(" {2,}"), " ");
        }
        return lines;
    }

    // COMn leads to `target` (a device or a link to one). Wine rebuilds the
    // system's port list (SERIALCOMM) from these when its server starts, so
    // the server is started again.
    bool mapPort(const QString& name, const QString& target) {
        return reg({"add", "HKLM\\Software\\Wine\\Ports", "/v", name, "/d", target, "/f"}).ok() &&
               restartServer();
    }
    bool restartServer() {
        runProgram("wineserver", {"-k"}, env(), 20000);
        runProgram("wineserver", {"-w"}, env(), 20000);
        return startServer();
    }

  private:
    // The server stays up between the test's Wine calls (-p), on its own, so
    // that what it prints on exit lands in no program's output. It returns
    // once the server takes clients. Then Wine's first program starts the
    // system's own (services, devices) for the session: started here, with
    // their output in the log, a crash or a message of theirs is in no
    // test's output, and they hold no test's pipe open.
    bool startServer() {
        const auto quiet = [this](const QString& program, const QStringList& args) {
            QProcess p;
            p.setProcessEnvironment(env());
            p.setStandardInputFile(QProcess::nullDevice());
            p.setStandardOutputFile(work_.path() + "/wineserver.log", QIODevice::Append);
            p.setStandardErrorFile(work_.path() + "/wineserver.log", QIODevice::Append);
            p.start(program, args);
            if (!p.waitForFinished(60000)) {
                p.kill();
                p.waitForFinished(5000);
                return false;
            }
            return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
        };
        if (!quiet("wineserver", {"-p"})) return false;
        quiet("wine", {"cmd", "/c", "exit"});  // what it says does not matter
        return true;
    }

    static QString templatePath() {
        return fromEnv("QUILLET_WINE_TEMPLATE",
                       QDir::tempPath() + "/quillet-wine-template-" + QString::number(::getuid()));
    }

    // Boots the template when there is none yet (the script waits on other
    // tests booting it at the same time).
    static bool ensureTemplate(const QString& tmpl) {
        if (QFile::exists(tmpl + "/.quillet-ready")) return true;
        const Ran made = runProgram(QUILLET_WINE_TEMPLATE_SCRIPT, {tmpl},
                                    QProcessEnvironment::systemEnvironment(), 300000);
        if (!made.ok()) std::fprintf(stderr, "%s\n", qPrintable(made.out));
        return made.ok();
    }

    bool display_;
    bool ok_ = false;
    QTemporaryDir work_{QDir::tempPath() + "/quillet-wine-XXXXXX"};
    QString prefix_;
};

}  // namespace quillet::test
