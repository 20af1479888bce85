#include "app/RecordingHost.h"

#include <QByteArrayView>
#include <QCryptographicHash>

#include "serial/PortFacts.h"

namespace quillet::app {

RecordingHost::RecordingHost(protocol::UploadHost& inner) : inner_(inner) {
    facts_.startedAt = std::chrono::system_clock::now();
}

records::BoardRecord RecordingHost::record(const std::string& port,
                                           const protocol::UploadResult& result) const {
    records::BoardRecord rec;
    rec.port = port;
    for (const serial::PortFacts& p : serial::listPortFacts())
        if (p.name == port) rec.location = p.location;  // where it is plugged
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
    rec.serialNumber = result.serialNumber ? result.serialNumber : facts_.serialNumber;
    rec.facts = facts_;
    rec.endedAt = std::chrono::system_clock::now();
    rec.seconds = facts_.secondsConnected();
    return rec;
}

std::optional<protocol::ChosenImage> RecordingHost::chooseImage() {
    std::optional<protocol::ChosenImage> image = inner_.chooseImage();
    if (!image) return image;
    image_ = records::ImageInfo{image->path, 0, {}, false};
    // The bytes the device gets, hashed on the upload's thread.
    if (image->loaded.error == 0) {
        const auto& bytes = image->bytes;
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

void RecordingHost::phaseChanged(protocol::UploadPhase phase) {
    facts_.takePhase(phase);
    inner_.phaseChanged(phase);
}

void RecordingHost::deviceSerial(uint32_t number) {
    facts_.takeSerial(number);
    inner_.deviceSerial(number);
}

void RecordingHost::bootVersion(protocol::Version which, const std::string& text) {
    facts_.takeBootVersion(which, text);
    inner_.bootVersion(which, text);
}

void RecordingHost::updaterVersion(const std::string& text) {
    facts_.takeUpdaterVersion(text);
    inner_.updaterVersion(text);
}

void RecordingHost::application(protocol::Version which, const std::string& name) {
    facts_.takeApplication(which, name);
    inner_.application(which, name);
}

}  // namespace quillet::app
