// Loading and checking an update image (.cry).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quillet::protocol {

constexpr uint32_t kImageBufSize = 131072;
constexpr uint32_t kBootHeaderSize = 16;
constexpr uint8_t kBootFlag = 0x80;

struct ImageCheck {
    uint16_t error = 0;  // an ErrorCode, 0 when the image can be sent
    std::string reason;  // the log line saying what is wrong
};

inline bool isBootImage(const std::vector<uint8_t>& image) {
    return !image.empty() && image[0] >= kBootFlag;
}

inline uint32_t readLe32(const uint8_t* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Reads the whole file into `image` (resized to the file's size).
ImageCheck loadImage(const std::string& path, std::vector<uint8_t>& image);

// Checks what the upload relies on: size, and for a boot image its header
// and the second segment's marker inside the file.
ImageCheck checkImage(const std::vector<uint8_t>& image);

}  // namespace quillet::protocol
