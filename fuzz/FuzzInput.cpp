/*
 * Decodes a fuzz input into a FuzzCase and builds inputs that decode back. The header picks the
 * speed, the flags and the file size, the given bytes open the file, a fixed pattern fills the
 * rest, and what remains is the device script.
 */
#include "fuzz/FuzzInput.h"

#include <algorithm>

namespace quillet::fuzz {

uint32_t speedOf(uint8_t choices) {
    // choices & 3 picks one of four speeds: choices 0x05 gives 1, so 115200.
    static const uint32_t kSpeeds[] = {921600, 115200, 4000000, 256000};
    return kSpeeds[choices & 3];
}

namespace {

// The pattern of the largest file, made once.
const std::vector<uint8_t>& wholePattern() {
    // Built once on first use; each decoded file copies its tail from here.
    static const std::vector<uint8_t> pattern = patternFile(kMaxFileSize);
    return pattern;
}

}  // namespace

bool decodeCase(const uint8_t* data, size_t size, FuzzCase& out) {
    if (size < kHeaderSize) return false;
    const uint8_t choices = data[0];
    out.speed = speedOf(choices);
    out.decline = choices & kDeclineBoot;
    out.cancel = choices & kCancelDialog;
    out.unreadable = choices & kUnreadable;
    const uint32_t sizeLimit = (choices & kLargeFile) ? kMaxFileSize : kSmallFileMax;
    // Three little-endian bytes, reduced to the limit: bytes 01 20 00 give 8193, which becomes
    // 8193 % 4097 = 4096 for a small file.
    const uint32_t fileSize = (data[1] | data[2] << 8 | data[3] << 16) % (sizeLimit + 1);
    size_t explicitBytes = data[4] | data[5] << 8;
    // The explicit count never exceeds the file or the bytes left in the input, so a short input
    // takes the rest of its file from the pattern.
    explicitBytes = std::min({explicitBytes, size_t{fileSize}, size - kHeaderSize});
    out.file.resize(fileSize);
    const uint8_t* given = data + kHeaderSize;
    std::copy(given, given + explicitBytes, out.file.begin());
    std::copy(wholePattern().begin() + ptrdiff_t(explicitBytes),
              wholePattern().begin() + ptrdiff_t(fileSize),
              out.file.begin() + ptrdiff_t(explicitBytes));
    out.script = given + explicitBytes;
    out.scriptSize = size - kHeaderSize - explicitBytes;
    return true;
}

std::vector<uint8_t> patternFile(size_t size) {
    std::vector<uint8_t> file(size);
    for (size_t i = 0; i < size; ++i) file[i] = patternByte(i);
    return file;
}

std::vector<uint8_t> encodeCase(uint8_t choices, const std::vector<uint8_t>& file,
                                const std::vector<uint8_t>& script, size_t explicitBytes) {
    const auto size = static_cast<uint32_t>(file.size());
    // Only two header bytes carry the count, hence the 0xFFFF cap.
    explicitBytes = std::min({explicitBytes, file.size(), size_t{0xFFFF}});
    if (file.size() > kSmallFileMax) choices |= kLargeFile;
    std::vector<uint8_t> out = {choices,
                                static_cast<uint8_t>(size),
                                static_cast<uint8_t>(size >> 8),
                                static_cast<uint8_t>(size >> 16),
                                static_cast<uint8_t>(explicitBytes),
                                static_cast<uint8_t>(explicitBytes >> 8)};
    out.insert(out.end(), file.begin(), file.begin() + static_cast<ptrdiff_t>(explicitBytes));
    out.insert(out.end(), script.begin(), script.end());
    return out;
}

}  // namespace quillet::fuzz
