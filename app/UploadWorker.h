// Runs one upload on a thread of its own and carries everything the upload
// wants from the window over to the window's thread:
// - log lines and gauge changes are posted to the window as queued calls, so
//   they arrive in the order the upload made them and the upload never waits
//   for the window;
// - the image choice (the window's file dialog, then the file loaded once)
//   and the boot-upgrade confirmation are posted the same way
//   (behind every line posted before them) and the upload's thread waits for
//   the answer; cancel() answers a pending or later question at once with
//   "cancelled" / No.
// An upload that reached a board is recorded in the station's database on the
// upload's thread (UploadRecords); a record that cannot be committed adds a
// line to the log. When the upload has ended, onEnded runs on the window's thread with its
// result. The window's own host (`window`) is only ever called on the
// window's thread.
#pragma once

#include <QObject>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "protocol/Upload.h"

namespace quillet::app {

class UploadRecords;

class UploadWorker {
  public:
    using Ended = std::function<void(const protocol::UploadResult&)>;

    // `context` is the window: queued calls are delivered on its thread and
    // dropped once it is gone.
    UploadWorker(QObject* context, protocol::UploadHost& window);
    // Cancels the questions and waits for the upload's thread.
    ~UploadWorker();
    UploadWorker(const UploadWorker&) = delete;
    UploadWorker& operator=(const UploadWorker&) = delete;

    // Starts an upload on `portName` at `baud`; false if one still runs.
    bool start(std::string portName, uint32_t baud, Ended onEnded);
    bool running() const { return running_; }

    // Answers the questions of the running upload without asking the window.
    void cancel();

  private:
    struct Shared;
    class Bridge;

    QObject* context_;
    protocol::UploadHost& window_;
    std::unique_ptr<UploadRecords> records_;
    std::shared_ptr<Shared> shared_;
    std::thread thread_;
    bool running_ = false;  // window's thread only
};

}  // namespace quillet::app
