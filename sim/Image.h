// Layout of an update image as the device sees it: which segments it holds,
// and sample images to upload.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace quillet::sim {

struct ImageSegment {
    uint8_t marker = 0;
    std::vector<uint8_t> data;  // the bytes after the marker
};

struct ImageLayout {
    bool boot = false;
    std::vector<ImageSegment> segments;
    std::array<uint8_t, 4> bootParameter{};  // boot images only
};

// Splits an image: byte 0 below 0x80 is an application image (one segment,
// byte 0 its marker); otherwise a boot image with a 16-byte header giving the
// lengths of its two segments (marker included) and the boot parameter.
// Lengths that run past the end of the file are cut short. Empty input gives
// no segments.
ImageLayout splitImage(const std::vector<uint8_t>& image);

// Deterministic sample images. An application image of `size` file bytes.
std::vector<uint8_t> makeAppImage(uint32_t size, uint32_t seed = 1);
// A boot image whose two segments hold `length1` and `length2` bytes, marker included.
std::vector<uint8_t> makeBootImage(uint32_t length1, uint32_t length2, uint32_t seed = 1);

}  // namespace quillet::sim
