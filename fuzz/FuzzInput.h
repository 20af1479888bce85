// The layout of one fuzz input: what the user chose, the image file, and the
// script from which the device's every byte comes.
//
//   byte 0      choices: bits 0-1 speed, bit 2 decline a boot upgrade,
//               bit 3 cancel the file dialog, bit 4 an unreadable file,
//               bit 5 a large file
//   bytes 1-3   file size (little-endian, taken modulo kMaxFileSize + 1 for
//               a large file, else modulo kSmallFileMax + 1: a run with a
//               small file is many times cheaper)
//   bytes 4-5   how many file bytes follow explicitly (the rest is a pattern)
//   ...         the explicit file bytes, then the device script
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quillet::fuzz {

// One byte more than the image buffer holds, so that "too large" is reachable.
constexpr uint32_t kMaxFileSize = 131073;
constexpr uint32_t kSmallFileMax = 4096;
constexpr size_t kHeaderSize = 6;

constexpr uint8_t kDeclineBoot = 1 << 2;
constexpr uint8_t kCancelDialog = 1 << 3;
constexpr uint8_t kUnreadable = 1 << 4;
constexpr uint8_t kLargeFile = 1 << 5;

struct FuzzCase {
    uint32_t speed = 0;
    bool cancel = false;
    bool decline = false;
    bool unreadable = false;
    std::vector<uint8_t> file;
    const uint8_t* script = nullptr;
    size_t scriptSize = 0;
};

// The file byte at `index` when the input does not give it.
inline uint8_t patternByte(size_t index) {
    const uint32_t x = static_cast<uint32_t>(index) * 2654435761u;
    return static_cast<uint8_t>(x >> 24);
}

// False when the input is shorter than its header. `out.file` keeps its
// capacity from one call to the next.
bool decodeCase(const uint8_t* data, size_t size, FuzzCase& out);

// An input that decodes to these choices, this file and this script. Only the
// first `explicitBytes` file bytes are stored; the rest must follow the pattern.
// A file longer than kSmallFileMax sets kLargeFile.
std::vector<uint8_t> encodeCase(uint8_t choices, const std::vector<uint8_t>& file,
                                const std::vector<uint8_t>& script, size_t explicitBytes = 0xFFFF);

// A file of `size` bytes that is the pattern throughout.
std::vector<uint8_t> patternFile(size_t size);

// The speed that the choice bits select.
uint32_t speedOf(uint8_t choices);

}  // namespace quillet::fuzz
