// Every check of the image that needs no device, done before any port is
// opened: readable, a regular file, not empty, not too large, a sound boot
// header, a boot image confirmed with --yes. The bytes checked are the bytes
// every board gets.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/Types.h"
#include "protocol/ImageFile.h"

namespace quillet::cli {

// The image at `path`, loaded into `image`, and its hash in the result. On
// failure nothing, with `error` set to one line.
std::optional<ImageInfo> checkImageFirst(const std::string& path, bool bootConfirmed,
                                         protocol::ChosenImage& image, std::string& error);

}  // namespace quillet::cli
