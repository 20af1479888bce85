/*
 * Splits an update image into segments and builds seeded sample images. When byte 0 is below 0x80,
 * the whole file is one segment. Otherwise a 16-byte header holds two little-endian lengths at
 * bytes 4 and 8 and the boot parameter at bytes 12 to 15, and the two segments follow back to
 * back. makeBootImage writes that same header, so its output splits back into the segments it was
 * built with.
 */
#include "sim/Image.h"

#include <algorithm>
#include <random>

namespace quillet::sim {
namespace {

constexpr size_t kBootHeader = 16;

uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
    // The top byte is made unsigned before its shift, because an int shifted left by 24 overflows
    // for values of 0x80 and above.
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

void putLe32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// The segment whose marker is at `at` and which is `length` bytes long, cut at the end.
ImageSegment segmentAt(const std::vector<uint8_t>& image, size_t at, size_t length) {
    ImageSegment s;
    // A start past the end or a zero length gives marker 0 and no data.
    if (at >= image.size() || length == 0) return s;
    const size_t end = std::min(image.size(), at + length);
    s.marker = image[at];
    s.data.assign(image.begin() + at + 1, image.begin() + end);
    return s;
}

void fillRandom(std::vector<uint8_t>& b, size_t from, std::mt19937& rng) {
    for (size_t i = from; i < b.size(); ++i) b[i] = static_cast<uint8_t>(rng());
}

}  // namespace

ImageLayout splitImage(const std::vector<uint8_t>& image) {
    ImageLayout layout;
    if (image.empty()) return layout;
    if (image[0] < 0x80) {
        layout.segments.push_back(segmentAt(image, 0, image.size()));
        return layout;
    }
    layout.boot = true;
    // A boot image shorter than its header is marked boot but has no segments.
    if (image.size() < kBootHeader) return layout;
    const size_t length1 = le32(image, 4);
    const size_t length2 = le32(image, 8);
    std::copy(image.begin() + 12, image.begin() + 16, layout.bootParameter.begin());
    layout.segments.push_back(segmentAt(image, kBootHeader, length1));
    // The second segment starts after the first's full stated length, so when length1 runs past
    // the file the second comes out empty.
    layout.segments.push_back(segmentAt(image, kBootHeader + length1, length2));
    return layout;
}

std::vector<uint8_t> makeAppImage(uint32_t size, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> image(std::max<uint32_t>(size, 1));
    fillRandom(image, 1, rng);
    image[0] = 0x12;
    return image;
}

std::vector<uint8_t> makeBootImage(uint32_t length1, uint32_t length2, uint32_t seed) {
    length1 = std::max<uint32_t>(length1, 1);
    length2 = std::max<uint32_t>(length2, 1);
    std::mt19937 rng(seed);
    std::vector<uint8_t> image(kBootHeader + length1 + length2);
    fillRandom(image, 0, rng);
    // Only the top bit is forced, so splitImage reads the result as a boot image.
    image[0] = 0x80 | (image[0] & 0x7F);
    putLe32(image, 4, length1);
    putLe32(image, 8, length2);
    image[kBootHeader] = 0x31;
    image[kBootHeader + length1] = 0x32;
    return image;
}

}  // namespace quillet::sim
