// A real desktop for window tests: a private X server (Xvfb, on a display
// number it picks itself) at a given resolution (dots per inch) with a window
// manager (openbox), and the X tools a user's desktop would answer with:
// where a window's frame is and what state the window manager gives it.
//
// The desktop is ready once openbox manages windows: openbox names the screen
// its own (_NET_SUPPORTING_WM_CHECK) early in its start, before it has read
// its configuration and theme and before it takes any window. A window shown
// in between can be lost: on a busy machine openbox ran on and took the
// program's later windows, but that one stayed unmapped, never its client.
// Openbox runs its --startup command once it is about to handle events: that
// is what is waited for, with a watch on openbox itself (one that ends on the
// way is started again, what it said is shown).
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QStringList>
#include <QThread>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace quillet::test {

class Desktop {
  public:
    // Starts the server and the window manager and points DISPLAY at them.
    // ok() tells whether that worked.
    explicit Desktop(int dpi) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return;
        const std::string fd = std::to_string(fds[1]);
        const std::string dpiText = std::to_string(dpi);
        // The write end must survive exec: only it loses O_CLOEXEC.
        ::fcntl(fds[1], F_SETFD, 0);
        server_ = spawn({"Xvfb", "-displayfd", fd, "-screen", "0", "1280x1024x24", "-dpi", dpiText,
                         "-nolisten", "tcp", "-noreset"});
        ::close(fds[1]);
        std::string number;
        char c;
        // Xvfb writes the display number and a newline once it takes clients.
        while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        ::close(fds[0]);
        if (server_ <= 0 || number.empty()) return;
        display_ = ":" + number;
        ::setenv("DISPLAY", display_.c_str(), 1);
        // Qt takes the resolution from the resource database, as desktops set it.
        const std::string resources = "Xft.dpi:\t" + dpiText + "\n";
        if (!run("xprop", {"-root", "-f", "RESOURCE_MANAGER", "8s", "-set", "RESOURCE_MANAGER",
                           QString::fromStdString(resources)}))
            return;
        std::string folder = QDir::tempPath().toStdString() + "/quillet-desktop-XXXXXX";
        if (!::mkdtemp(folder.data())) return;
        folder_ = folder;
        ok_ = startManager();
        if (ok_) current_ = this;
    }
    ~Desktop() {
        if (current_ == this) current_ = nullptr;
        for (pid_t pid : {manager_, server_}) {
            if (pid <= 0) continue;
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
        if (!folder_.empty()) QDir(QString::fromStdString(folder_)).removeRecursively();
    }
    Desktop(const Desktop&) = delete;
    Desktop& operator=(const Desktop&) = delete;

    bool ok() const { return ok_; }
    const std::string& display() const { return display_; }

    // Whether the window manager still runs; one that has ended is reported
    // on stderr with what it said and started again (a window it had taken
    // goes back to the server and is taken by the new one).
    bool keepManager() {
        if (managerRunning()) return true;
        if (gaveUp_) return false;
        std::fprintf(stderr, "window manager: %s; starting it again\n", ended_.c_str());
        gaveUp_ = !startManager();
        return !gaveUp_;
    }

    // The output of an X tool, empty when it fails.
    static QString read(const QString& program, const QStringList& args) {
        QProcess p;
        p.start(program, args);
        if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit ||
            p.exitCode() != 0)
            return {};
        return QString::fromLocal8Bit(p.readAllStandardOutput());
    }
    static bool run(const QString& program, const QStringList& args) {
        QProcess p;
        p.start(program, args);
        return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit &&
               p.exitCode() == 0;
    }

    // What the window manager shows of a client window.
    struct Frame {
        QRect outer;          // the frame, title bar and border included
        QRect client;         // the window's own area
        bool iconic = false;  // WM_STATE Iconic: minimised
        bool operator==(const Frame& o) const {
            return outer == o.outer && client == o.client && iconic == o.iconic;
        }
    };

    // The frame of `window` once the window manager has it, read twice alike
    // (it has settled); nothing if that does not happen in time. Each read
    // starts two X tools, which a busy machine can slow to seconds: the
    // default limit is generous.
    static std::optional<Frame> frameOf(unsigned long window, int ms = 60000) {
        std::optional<Frame> last;
        QDeadlineTimer deadline(ms);
        while (!deadline.hasExpired()) {
            std::optional<Frame> now = readFrame(window);
            if (now && last && *now == *last) return now;
            last = now;
            if (current_) current_->keepManager();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            QThread::msleep(20);
        }
        if (ms >= 10000) {  // a short limit is a poll; a long one says what it saw last
            if (last)
                std::fprintf(stderr, "frame not settled: last outer %d,%d %dx%d, iconic %d\n",
                             last->outer.x(), last->outer.y(), last->outer.width(),
                             last->outer.height(), last->iconic ? 1 : 0);
            else
                std::fprintf(stderr, "frame not settled: no frame read\n");
            if (current_) current_->describe(window);
        }
        return std::nullopt;
    }

  private:
    // How long openbox may take to start on a busy machine, and how often it
    // is started at the most.
    static constexpr int kManagerStartMs = 120000;
    static constexpr int kManagerStarts = 3;

    std::string readyMark() const { return folder_ + "/manager-ready"; }
    std::string managerLog() const { return folder_ + "/openbox.log"; }

    // Starts openbox and waits until it handles events (its --startup command
    // has run) and has the screen; false, with the reason on stderr, when it
    // does not get there.
    bool startManager() {
        for (int start = 1; start <= kManagerStarts; ++start) {
            ::unlink(readyMark().c_str());
            manager_ = spawn({"openbox", "--sm-disable", "--startup", "touch '" + readyMark() + "'"},
                             managerLog());
            if (manager_ <= 0) break;
            QDeadlineTimer deadline(kManagerStartMs);
            struct stat st {};
            while (managerRunning() && ::stat(readyMark().c_str(), &st) != 0 &&
                   !deadline.hasExpired())
                QThread::msleep(20);
            if (manager_ <= 0) {
                std::fprintf(stderr, "window manager: %s before it was ready (start %d of %d)\n",
                             ended_.c_str(), start, kManagerStarts);
                continue;
            }
            if (::stat(readyMark().c_str(), &st) != 0) {
                std::fprintf(stderr,
                             "window manager: openbox runs but was not ready after %d s; it said: "
                             "%s\n",
                             kManagerStartMs / 1000, lastWords().c_str());
                return false;
            }
            if (read("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"}).contains("window id"))
                return true;
            std::fprintf(stderr, "window manager: openbox ready but the screen is not its own\n");
            return false;
        }
        return false;
    }

    // Whether openbox runs; an ended one is reaped and what it said kept in ended_.
    bool managerRunning() {
        if (manager_ <= 0) return false;
        int status = 0;
        if (::waitpid(manager_, &status, WNOHANG) != manager_) return true;
        manager_ = -1;
        const std::string how = WIFSIGNALED(status)
                                    ? "killed by signal " + std::to_string(WTERMSIG(status))
                                    : "exit status " + std::to_string(WEXITSTATUS(status));
        ended_ = "openbox ended (" + how + "), it said: " + lastWords();
        return false;
    }

    // The end of what openbox wrote, on one line.
    std::string lastWords() const {
        QFile log(QString::fromStdString(managerLog()));
        if (!log.open(QIODevice::ReadOnly)) return "(nothing)";
        const QByteArray all = log.readAll().trimmed();
        if (all.isEmpty()) return "(nothing)";
        return all.right(600).replace('\n', " | ").toStdString();
    }

    // What a window that does not show is up against: the manager, the
    // clients it has, the window's own state.
    void describe(unsigned long window) {
        const bool running = managerRunning();
        const QString clients = read("xprop", {"-root", "_NET_CLIENT_LIST"}).trimmed();
        const auto mapState = QRegularExpression("Map State: (\\w+)")
                                  .match(read("xwininfo", {"-id", QString::number(window)}));
        std::fprintf(stderr, "window manager: %s; its clients: %s; the window: %s; it said: %s\n",
                     running ? "openbox runs" : ended_.c_str(),
                     clients.isEmpty() ? "(none read)" : clients.toLocal8Bit().constData(),
                     mapState.hasMatch() ? mapState.captured(1).toLocal8Bit().constData()
                                         : "(not found)",
                     lastWords().c_str());
    }

    static std::optional<Frame> readFrame(unsigned long window) {
        const QString id = QString::number(window);
        const QString props = read("xprop", {"-id", id, "WM_STATE", "_NET_FRAME_EXTENTS"});
        const auto state = QRegularExpression("window state: (\\w+)").match(props);
        const auto extents =
            QRegularExpression("_NET_FRAME_EXTENTS\\(CARDINAL\\) = (\\d+), (\\d+), (\\d+), (\\d+)")
                .match(props);
        if (!state.hasMatch() || !extents.hasMatch()) return std::nullopt;
        const QString info = read("xwininfo", {"-id", id});
        const auto number = [&info](const char* label) -> std::optional<int> {
            const auto m =
                QRegularExpression(QString::fromLatin1(label) + ":\\s+(-?\\d+)").match(info);
            if (!m.hasMatch()) return std::nullopt;
            return m.captured(1).toInt();
        };
        const auto x = number("Absolute upper-left X"), y = number("Absolute upper-left Y");
        const auto w = number("Width"), h = number("Height");
        if (!x || !y || !w || !h) return std::nullopt;
        const int left = extents.captured(1).toInt(), right = extents.captured(2).toInt();
        const int top = extents.captured(3).toInt(), bottom = extents.captured(4).toInt();
        Frame f;
        f.client = QRect(*x, *y, *w, *h);
        f.outer = f.client.adjusted(-left, -top, right, bottom);
        f.iconic = state.captured(1) == "Iconic";
        return f;
    }

    // Starts a program quietly (its output into `log` when given); it is
    // killed when this process dies, however.
    static pid_t spawn(const std::vector<std::string>& argv, const std::string& log = {}) {
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        const pid_t parent = ::getpid();
        const pid_t pid = ::fork();
        if (pid != 0) return pid;
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(127);
        const int null = ::open("/dev/null", O_RDWR);
        const int out = log.empty() ? null : ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        ::dup2(null, 0);
        ::dup2(out >= 0 ? out : null, 1);
        ::dup2(out >= 0 ? out : null, 2);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }

    // The desktop whose manager frameOf() keeps and describes.
    static inline Desktop* current_ = nullptr;

    pid_t server_ = -1;
    pid_t manager_ = -1;
    std::string display_;
    std::string folder_;  // the ready mark and openbox's log
    std::string ended_;   // how openbox ended, once it has
    bool gaveUp_ = false;  // it could not be started again
    bool ok_ = false;
};

}  // namespace quillet::test
