/*
 * Wraps another UploadHost and forwards chooseImage and learned to it while gathering what a
 * BoardRecord needs. facts_ takes in each progress report as it arrives, and image_ keeps the
 * chosen image's path, size, SHA-256 and boot flag. record() turns these into one record when the
 * upload ends.
 */
#include "app/RecordingHost.h"

#include <QByteArrayView>
#include <QCryptographicHash>

namespace quillet::app {

RecordingHost::RecordingHost(protocol::UploadHost& inner) : inner_(inner) {
    facts_.startedAt = std::chrono::system_clock::now();
}

records::BoardRecord RecordingHost::record(const std::string& port,
                                           const protocol::UploadResult& result) const {
    records::BoardRecord rec;
    rec.port = port;
    // Finished wins over any code; a result that neither finished nor carries an error counts as
    // cancelled.
    if (result.finished) {
        rec.result = "finished";
        rec.code = protocol::kNoError;
    } else if (result.error != protocol::kNoError) {
        rec.result = "failed";
        rec.code = result.error;
    } else {
        rec.result = "cancelled";
        rec.code = records::kCodeCancelled;
    }
    // Works on a copy, so facts_ keeps only the progress reports and record stays const.
    rec.facts = facts_;
    rec.facts.take(result);
    rec.endedAt = std::chrono::system_clock::now();
    rec.seconds = facts_.secondsConnected();
    return rec;
}

std::optional<protocol::ChosenImage> RecordingHost::chooseImage() {
    std::optional<protocol::ChosenImage> image = inner_.chooseImage();
    if (!image) return image;
    // Reset for each image; when the check fails, size 0, an empty hash and false stay. A refused
    // dialog returns early and keeps the earlier image_.
    image_ = records::ImageInfo{image->path(), 0, {}, false};
    // The bytes the device gets, hashed on the upload's thread.
    if (image->check().error == 0) {
        const auto& bytes = image->bytes();
        image_.size = bytes.size();
        image_.sha256 =
            QCryptographicHash::hash(QByteArrayView(bytes.data(), qsizetype(bytes.size())),
                                     QCryptographicHash::Sha256)
                .toHex()
                .toStdString();
        image_.boot = protocol::isBootImage(bytes);
    }
    return image;
}

void RecordingHost::learned(const protocol::UploadResult& soFar) {
    facts_.take(soFar);
    inner_.learned(soFar);
}

}  // namespace quillet::app
