// A port's name, as the user gave it, made into the line an upload runs on:
// the device its name leads to and the speed as a number.
#pragma once

#include <cstdint>
#include <string>

#include "protocol/Upload.h"

namespace quillet::station {

protocol::UploadLine lineFor(const std::string& portName, uint32_t baud);

}  // namespace quillet::station
