// The Windows window (quillet.exe) under Wine on a private X desktop, driven
// and read back as a user does it: found by its caption, its frame and
// position read from the X server, keys and clicks sent with xdotool, the
// system's file dialogs answered by typing. The window runs with
// QUILLET_TEST_REPORT=1 and prints a "state:" line at every change (the port
// list, the chosen port and speed, its frame, ...); the tests read the last.
#pragma once

#include <QDir>
#include <QFile>
#include <QMargins>
#include <QPoint>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>

#include "WinePrefix.h"

namespace quillet::test {

// The window's caption; it also names the settings key.
inline const QString kWindowCaption = QStringLiteral(QUILLET_CAPTION);
inline const QString kSerialcomm = QStringLiteral("HKLM\\HARDWARE\\DEVICEMAP\\SERIALCOMM");
inline QString machineSettingsKey() {
    return "HKLM\\SOFTWARE\\Torvane\\Quillet\\" + kWindowCaption;
}
inline QString userSettingsKey() {
    return "HKCU\\SOFTWARE\\Torvane\\Quillet\\" + kWindowCaption;
}

// The cross build's install tree, where quillet.exe runs as the Start menu
// starts it.
inline QString stageFolder() {
    return fromEnv("QUILLET_WIN_STAGE", winBuild() + "/stage");
}

// The last `lines` lines of a text, for a failure message.
inline QString tail(const QString& text, int lines = 30) {
    QStringList all = text.split('\n');
    while (!all.isEmpty() && all.last().isEmpty()) all.removeLast();
    return "    | " + all.mid(qMax(0, all.size() - lines)).join("\n    | ");
}

// ---------------------------------------------------------------- X tools
// Each with a time limit (an activation that never comes must not hang) and
// a UTF-8 locale (xdotool types the letters of the Cyrillic names).
inline Ran x11(const QString& program, const QStringList& args, int limitMs = 15000) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LC_ALL", "C.UTF-8");
    return runProgram("timeout", QStringList{QString::number(limitMs / 1000), program} + args, env,
                      limitMs + 5000);
}
inline bool xdo(const QStringList& args) {
    return x11("xdotool", args, 10000).ok();
}

// The first visible window whose caption is `caption` exactly.
inline std::optional<unsigned long> findWindow(const QString& caption, bool onlyVisible = true) {
    QStringList args{"search"};
    if (onlyVisible) args << "--onlyvisible";
    args << "--name"
         << "^" + QRegularExpression::escape(caption) + "$";
    const Ran r = x11("xdotool", args);
    bool ok = false;
    const unsigned long id = r.out.section('\n', 0, 0).trimmed().toULong(&ok);
    if (!ok) return std::nullopt;
    return id;
}
// All windows with that caption, shown or not.
inline QList<unsigned long> windowsNamed(const QString& caption) {
    QList<unsigned long> ids;
    const Ran r =
        x11("xdotool", {"search", "--name", "^" + QRegularExpression::escape(caption) + "$"});
    for (const QString& line : r.out.split('\n', Qt::SkipEmptyParts))
        ids << line.trimmed().toULong();
    return ids;
}
// Waits up to `ms` for the window; nothing when it does not come.
inline std::optional<unsigned long> waitForWindow(const QString& caption, int ms) {
    std::optional<unsigned long> id;
    waitFor([&] { return (id = findWindow(caption)).has_value(); }, ms);
    return id;
}

// The client area on the screen (xwininfo); an empty rectangle when unknown.
inline QRect geometry(unsigned long id) {
    const QString info = x11("xwininfo", {"-id", QString::number(id)}).out;
    const auto number = [&info](const char* label) {
        return QRegularExpression(QString::fromLatin1(label) + ":\\s+(-?\\d+)")
            .match(info)
            .captured(1)
            .toInt();
    };
    return QRect(number("Absolute upper-left X"), number("Absolute upper-left Y"), number("Width"),
                 number("Height"));
}
// The window manager's frame around it (_NET_FRAME_EXTENTS), if it has one.
inline std::optional<QMargins> frameExtents(unsigned long id) {
    const QString props = x11("xprop", {"-id", QString::number(id), "_NET_FRAME_EXTENTS"}).out;
    const auto m = QRegularExpression("= (\\d+), (\\d+), (\\d+), (\\d+)").match(props);
    if (!m.hasMatch()) return std::nullopt;
    return QMargins(m.captured(1).toInt(), m.captured(3).toInt(), m.captured(2).toInt(),
                    m.captured(4).toInt());
}
inline bool isIconic(unsigned long id) {
    return x11("xprop", {"-id", QString::number(id), "WM_STATE"})
        .out.contains("window state: Iconic");
}

inline bool activate(unsigned long id) {
    return xdo({"windowactivate", "--sync", QString::number(id)});
}
inline bool keys(const QStringList& names) {
    return xdo(QStringList{"key", "--clearmodifiers"} + names);
}
inline bool typeText(const QString& text) {
    return xdo({"type", "--delay", "30", text});
}
// A click of `button` (1 left, 3 right) at a point of the screen.
inline bool clickAt(QPoint at, int button = 1) {
    return xdo({"mousemove", QString::number(at.x()), QString::number(at.y()), "click",
                QString::number(button)});
}
inline bool moveWindow(unsigned long id, QPoint to) {
    return xdo(
        {"windowmove", QString::number(id), QString::number(to.x()), QString::number(to.y())});
}
// As a user closes it: Alt+F4 on the active window, which openbox passes on.
inline bool closeWindow(unsigned long id) {
    activate(id);
    return keys({"alt+F4"});
}
// How many windows of Wine's programs are shown (Wine names their class after
// the program: menus and drop-down lists included).
inline int shownWindows(const QString& program = "quillet.exe") {
    const Ran r = x11("xdotool", {"search", "--onlyvisible", "--classname",
                                  "^" + QRegularExpression::escape(program) + "$"});
    return static_cast<int>(r.out.split('\n', Qt::SkipEmptyParts).size());
}
// A click that opens a popup (a menu, a drop-down list): true once one more
// window shows than before.
inline bool clickOpening(QPoint at, int button = 1) {
    const int before = shownWindows();
    clickAt(at, button);
    return waitFor([before] { return shownWindows() > before; }, 10000);
}

// A pause for what has no event to wait on (a menu or a page showing, a
// move taken over); never the check itself.
inline void settle(int ms = 500) {
    QThread::msleep(ms);
}

// The system's file dialog titled `title`: `name` typed into it (nothing:
// the offered name kept), Enter pressed. False when no dialog comes.
inline bool answerFileDialog(const QString& name, const QString& title = "Select Update File") {
    const auto dialog = waitForWindow(title, 60000);
    if (!dialog) return false;
    activate(*dialog);
    if (!name.isEmpty()) {
        keys({"ctrl+a"});
        typeText(name);
    }
    return keys({"Return"});
}

// The window and its frame, as the screen shows them, into `file` (PNG).
inline bool screenshot(unsigned long id, const QString& file) {
    const QRect client = geometry(id);
    const QRect outer = client.marginsAdded(frameExtents(id).value_or(QMargins()));
    return x11("import",
               {"-window", "root", "-crop",
                QString("%1x%2+%3+%4")
                    .arg(outer.width())
                    .arg(outer.height())
                    .arg(outer.x())
                    .arg(outer.y()),
                "+repage", file},
               30000)
        .ok();
}

// ---------------------------------------------------------------- registry
// SERIALCOMM's ports as the window lists them: in natural order (COM9
// before COM10), comma-separated.
inline QString serialcommPorts(const WinePrefix& prefix) {
    QStringList ports;
    const QRegularExpression sz("^.* REG_(EXPAND_)?SZ (.*)$");
    for (const QString& line : prefix.values(kSerialcomm)) {
        const auto m = sz.match(line);
        if (m.hasMatch()) ports << m.captured(2);
    }
    const QRegularExpression split("^(\\D*)(\\d*)$");
    std::sort(ports.begin(), ports.end(), [&split](const QString& a, const QString& b) {
        const auto ma = split.match(a), mb = split.match(b);
        if (ma.captured(1) != mb.captured(1)) return ma.captured(1) < mb.captured(1);
        return ma.captured(2).toLongLong() < mb.captured(2).toLongLong();
    });
    return ports.join(',');
}
// The name of SERIALCOMM's value whose data is `port`.
inline QString serialcommValueOf(const WinePrefix& prefix, const QString& port) {
    const QRegularExpression sz("^(.*) REG_(EXPAND_)?SZ " + QRegularExpression::escape(port) + "$");
    for (const QString& line : prefix.values(kSerialcomm)) {
        const auto m = sz.match(line);
        if (m.hasMatch()) return m.captured(1);
    }
    return {};
}
// "Left REG_DWORD 0x9d" as `reg query` shows a 32-bit value.
inline QString dwordLine(const QString& name, int value) {
    return QString("%1 REG_DWORD 0x%2").arg(name).arg(static_cast<quint32>(value), 0, 16);
}
// The value of a REG_DWORD line among `lines`, if there is one.
inline std::optional<int> dwordOf(const QStringList& lines, const QString& name) {
    const QRegularExpression re("^" + QRegularExpression::escape(name) +
                                " REG_DWORD 0x([0-9a-f]+)$");
    for (const QString& line : lines) {
        const auto m = re.match(line);
        if (m.hasMatch()) return static_cast<int>(m.captured(1).toUInt(nullptr, 16));
    }
    return std::nullopt;
}

// ---------------------------------------------------------------- the window
class WineWindow {
  public:
    // Starts `program` (the staged quillet.exe unless told) in `cwd` (the
    // stage folder: the window runs in its own folder, as the Start menu
    // entry starts it) with QUILLET_TEST_REPORT=1 and `vars` (NAME=value).
    // What it prints goes to <work>/<name>.out.
    WineWindow(const WinePrefix& prefix, const QString& name, const QStringList& vars = {},
               const QString& program = {}, const QString& cwd = {},
               const QStringList& args = {})
        : out_(prefix.work() + "/" + name + ".out") {
        QProcessEnvironment env = prefix.env();
        env.insert("QUILLET_TEST_REPORT", "1");
        for (const QString& v : vars) env.insert(v.section('=', 0, 0), v.section('=', 1));
        process_.setProcessEnvironment(env);
        process_.setStandardInputFile(QProcess::nullDevice());
        process_.setStandardOutputFile(out_);
        process_.setStandardErrorFile(out_, QIODevice::Append);
        process_.setWorkingDirectory(cwd.isEmpty() ? stageFolder() : cwd);
        process_.start("timeout", QStringList{"180", "wine",
                                              program.isEmpty() ? stageFolder() + "/quillet.exe"
                                                                : program} +
                                      args);
        process_.waitForStarted(10000);
    }
    ~WineWindow() {
        if (process_.state() == QProcess::NotRunning) return;
        process_.terminate();  // timeout passes it on to Wine
        if (process_.waitForFinished(5000)) return;
        process_.kill();
        process_.waitForFinished(5000);
    }
    WineWindow(const WineWindow&) = delete;
    WineWindow& operator=(const WineWindow&) = delete;

    // Everything it printed so far.
    QString output() const { return readText(out_); }
    // The last "state:" line ("state: ports=COM1,COM5 port=COM5 speed=...").
    QString state() const {
        const QStringList lines = output().split('\n');
        for (auto it = lines.crbegin(); it != lines.crend(); ++it)
            if (it->startsWith("state:")) return *it;
        return {};
    }
    bool stateMatches(const QString& pattern) const {
        return QRegularExpression(pattern).match(state()).hasMatch();
    }
    bool waitForState(const QString& pattern, int ms) const {
        return waitFor([&] { return stateMatches(pattern); }, ms);
    }
    // A field of the last state line: field("frame") is "157,90".
    QString field(const QString& name) const {
        return QRegularExpression(" " + name + "=([^ ]*)").match(state()).captured(1);
    }
    // The frame's top left in physical pixels as the window has it: Qt's
    // frame corner times Qt's device pixel ratio (one screen, its corner at 0,0).
    QPoint physicalFrame() const {
        const QStringList corner = field("frame").split(',');
        bool ok = false;
        double ratio = field("dpr").toDouble(&ok);
        if (!ok) ratio = 1;
        if (corner.size() != 2) return QPoint(-99999, -99999);
        return QPoint(static_cast<int>(std::floor(corner[0].toInt() * ratio + 0.5)),
                      static_cast<int>(std::floor(corner[1].toInt() * ratio + 0.5)));
    }
    // Windows' own idea of the window's top left (GetWindowRect).
    QString native() const { return field("native"); }

    // A line the window printed whole ("upload ended: Finished.").
    bool printed(const QString& line) const { return output().split('\n').contains(line); }
    bool printedStarting(const QString& start) const {
        for (const QString& line : output().split('\n'))
            if (line.startsWith(start)) return true;
        return false;
    }

    // Wine said it met a fault the program did not handle (a crash).
    bool crashed() const { return output().contains("wine: Unhandled"); }

    bool ended() {
        process_.waitForFinished(0);
        return process_.state() == QProcess::NotRunning;
    }
    bool waitForEnd(int ms) {
        return waitFor([this] { return ended(); }, ms);
    }

  private:
    QString out_;
    QProcess process_;
};

inline QString toString(QPoint p) {
    return QString("%1,%2").arg(p.x()).arg(p.y());
}

}  // namespace quillet::test
