// The device simulator (a Linux program) behind a Windows port: the port is
// mapped once to a symbolic link, and each start points the link at a fresh
// simulator's pseudo-terminal; stopped, the link leads to /dev/null.
#pragma once

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <memory>

#include "WinePrefix.h"

namespace quillet::test {

// An update image made by the simulator: kind "app" or "boot".
inline bool makeImage(const QString& kind, const QString& path) {
    return runProgram(devsimProgram(), {"--make-image", kind, path},
                      QProcessEnvironment::systemEnvironment(), 30000)
        .ok();
}

class LinkedDevice {
  public:
    // The link lives in the prefix's work folder, named `name` (one a
    // device); point a port at link().
    explicit LinkedDevice(const WinePrefix& prefix, const QString& name = "device")
        : link_(prefix.work() + "/" + name) {
        QFile::link("/dev/null", link_);
    }
    ~LinkedDevice() { stop(); }
    LinkedDevice(const LinkedDevice&) = delete;
    LinkedDevice& operator=(const LinkedDevice&) = delete;

    const QString& link() const { return link_; }

    // A simulator holding `image` (its bootloader takes it), behind the link
    // once it has printed its terminal's path.
    bool start(const QString& image, const QStringList& more = {}) {
        stop();
        output_.clear();  // what the last simulator printed is not this one's
        sim_ = std::make_unique<QProcess>();
        sim_->setProcessChannelMode(QProcess::MergedChannels);
        sim_->setStandardInputFile(QProcess::nullDevice());
        sim_->start(devsimProgram(), QStringList{"--image", image} + more);
        if (!sim_->waitForStarted(10000)) return false;
        if (!waitFor([this] { return read().contains('\n'); }, 10000)) return false;
        const QString pty = output_.section('\n', 0, 0).trimmed();
        QFile::remove(link_);
        return QFile::link(pty, link_);
    }
    void stop() {
        if (!sim_) return;
        read();
        sim_->terminate();
        if (!sim_->waitForFinished(5000)) sim_->kill();
        sim_->waitForFinished(5000);
        output_ += QString::fromUtf8(sim_->readAll());
        sim_.reset();
        QFile::remove(link_);
        QFile::link("/dev/null", link_);
    }

    // What the current (or last stopped) simulator printed so far.
    const QString& read() {
        if (sim_) {
            sim_->waitForReadyRead(0);
            output_ += QString::fromUtf8(sim_->readAll());
        }
        return output_;
    }
    // Its line on the first upload: "upload 1: N segment(s) ..., equal to the image".
    QString firstUpload() {
        const auto m = QRegularExpression("^upload 1: (.*)$", QRegularExpression::MultilineOption)
                           .match(read());
        return m.hasMatch() ? m.captured(1) : QString();
    }
    // Its lines of every upload so far, in order ("N segment(s) ..., equal to the image").
    QStringList uploads() {
        QStringList seen;
        auto it = QRegularExpression("^upload \\d+: (.*)$", QRegularExpression::MultilineOption)
                      .globalMatch(read());
        while (it.hasNext()) seen << it.next().captured(1);
        return seen;
    }
    // The device took the whole image, in `segments` segment(s); waits up to `ms`.
    bool sawWholeUpload(int segments, int ms = 5000) {
        const QString want = QString::number(segments) + " segment(s)";
        return waitFor(
            [&] {
                const QString seen = firstUpload();
                return seen.startsWith(want) && seen.endsWith(", equal to the image");
            },
            ms);
    }

  private:
    QString link_;
    std::unique_ptr<QProcess> sim_;
    QString output_;
};

}  // namespace quillet::test
