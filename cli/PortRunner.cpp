/*
 * Runs upload after upload on one port. Each pass resets the channel and host, runs a
 * protocol::Upload, and turns its result into an UploadRow. idle_ is cleared only while an upload
 * runs, so uploading() can be true only then. The loop ends on a stop request, a cancelled wait,
 * the repeat count, a run without --repeat, or a port that failed to open.
 */
#include "cli/PortRunner.h"

#include <chrono>

#include "cli/ErrorText.h"
#include "protocol/Upload.h"

namespace quillet::cli {

PortRunner::PortRunner(Console& console, size_t index, std::string port, RunSettings settings,
                       const std::atomic<bool>& stop)
    : console_(console),
      index_(index),
      port_(std::move(port)),
      settings_(std::move(settings)),
      stop_(stop),
      channel_(serial::makeChannel(), stop),
      host_(console, index, settings_.file, settings_.confirmBoot,
            [this] { return channel_.waitCancelled(); }) {}

void PortRunner::run() {
    using Clock = std::chrono::steady_clock;
    int uploads = 0;
    while (!stop_) {
        channel_.reset();
        host_.begin();
        idle_ = false;
        const auto started = Clock::now();
        protocol::Upload upload(channel_, host_);
        const protocol::UploadResult r = upload.run(port_, settings_.baud);
        const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
        idle_ = true;
        host_.end();
        // A cancelled wait takes priority over the result: it adds no row and starts no further
        // upload.
        if (channel_.waitCancelled()) {
            console_.note(index_, "stopped while waiting for a device.");
            break;
        }
        // With --repeat, waiting in vain for the next board is no upload.
        const bool noBoard = settings_.repeat && r.error == protocol::kNoReadyMarker;
        if (!noBoard) {
            for (const auto& line : explainError(r, port_)) console_.note(index_, line);
            UploadRow row;
            row.port = port_;
            row.number = ++uploads;
            row.code = r.error;
            row.serialNumber = r.serialNumber;
            row.seconds = seconds;
            // finished wins; otherwise any code other than kNoError means Failed, and kNoError
            // without finishing means Cancelled.
            row.outcome = r.finished                      ? UploadRow::Outcome::Finished
                          : r.error != protocol::kNoError ? UploadRow::Outcome::Failed
                                                          : UploadRow::Outcome::Cancelled;
            rows_.push_back(row);
        }
        if (!settings_.repeat || (settings_.repeatCount > 0 && uploads >= settings_.repeatCount))
            break;
        // A port that cannot be opened will not open by itself: no point repeating.
        if (r.error == protocol::kPortOpenFailed) break;
    }
    // A port that never recorded an upload still gets one row, numbered 0, so the summary lists
    // it.
    if (rows_.empty()) {
        UploadRow none;
        none.port = port_;
        rows_.push_back(none);
    }
}

}  // namespace quillet::cli
