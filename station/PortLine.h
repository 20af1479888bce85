// A port's name, as the user gave it, made into the line an upload runs on:
// the device its name leads to, the speed as a number and, when the front end
// chose it before, the image (shared, not copied).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "protocol/Upload.h"

namespace quillet::station {

protocol::UploadLine lineFor(const std::string& portName, uint32_t baud,
                             std::optional<protocol::ChosenImage> image = std::nullopt);

}  // namespace quillet::station
