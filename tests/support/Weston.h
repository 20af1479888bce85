// A private Wayland desktop for window tests: weston with its headless
// back end, in a runtime folder of its own. ok() tells whether it came up;
// socket() is the WAYLAND_DISPLAY for the programs under test.
#pragma once

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

namespace quillet::test {

class Weston {
  public:
    Weston() {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_RUNTIME_DIR", runtime_.path());
        env.remove("DISPLAY");
        process_.setProcessEnvironment(env);
        process_.setProcessChannelMode(QProcess::MergedChannels);
        process_.start("weston", {"--backend=headless-backend.so", "--socket=" + socket(),
                                  "--idle-time=0", "--width=1280", "--height=1024"});
        if (!process_.waitForStarted(10000)) return;
        QDeadlineTimer deadline(30000);
        while (!deadline.hasExpired() && process_.state() == QProcess::Running) {
            if (QFile::exists(runtime_.filePath(socket()))) {
                ok_ = true;
                return;
            }
            QThread::msleep(20);
        }
    }
    ~Weston() {
        process_.terminate();
        if (!process_.waitForFinished(10000)) process_.kill();
        process_.waitForFinished(10000);
    }
    Weston(const Weston&) = delete;
    Weston& operator=(const Weston&) = delete;

    bool ok() const { return ok_; }
    static QString socket() { return QStringLiteral("wayland-quillet-test"); }
    QString runtimeDir() const { return runtime_.path(); }
    // What weston said (why it did not come up).
    QString output() { return QString::fromLocal8Bit(process_.readAll()); }

  private:
    QTemporaryDir runtime_;
    QProcess process_;
    bool ok_ = false;
};

}  // namespace quillet::test
