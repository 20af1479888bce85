/*
 * Wraps another upload host and passes each call on to it, while keeping the board's facts from
 * learned() and the chosen image's info for the board's record.
 */
#include "station/BoardWatch.h"

#include <chrono>

namespace quillet::station {

BoardWatch::BoardWatch(protocol::UploadHost& inner) : inner_(inner) {
    facts_.startedAt = std::chrono::system_clock::now();
}

std::optional<protocol::ChosenImage> BoardWatch::chooseImage() {
    std::optional<protocol::ChosenImage> image = inner_.chooseImage();
    // The bytes the device gets, hashed on the upload's thread.
    if (image) image_ = records::imageInfoOf(*image);
    // The callback fires only when the device has already answered (connected is set by learned()
    // via take()), so an image chosen before any board answered writes nothing down.
    if (image && facts_.connected && chosen_) chosen_();
    return image;
}

void BoardWatch::learned(const protocol::UploadResult& soFar) {
    facts_.take(soFar);
    inner_.learned(soFar);
}

}  // namespace quillet::station
