#include "protocol/ImageFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "protocol/UploadError.h"

namespace quillet::protocol {

ImageCheck loadImage(const std::string& path, std::vector<uint8_t>& image) {
    image.clear();
    std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!f) return {kImageUnreadable, "Cannot open " + path + ": " + std::strerror(errno)};
    // One byte more than the buffer holds tells a file that is too large.
    image.resize(kImageBufSize + 1);
    const size_t n = std::fread(image.data(), 1, image.size(), f.get());
    if (std::ferror(f.get())) {
        const int err = errno;
        image.clear();
        return {kImageUnreadable, "Cannot read " + path + ": " + std::strerror(err)};
    }
    image.resize(n);
    if (n > kImageBufSize)
        return {kImageTooLarge,
                "Image file too large: more than " + std::to_string(kImageBufSize) + " bytes."};
    return {};
}

ImageCheck checkImage(const std::vector<uint8_t>& image) {
    if (image.empty()) return {kImageEmpty, "Image file is empty."};
    if (image.size() > kImageBufSize)
        return {kImageTooLarge,
                "Image file too large: more than " + std::to_string(kImageBufSize) + " bytes."};
    if (!isBootImage(image)) return {};
    if (image.size() < kBootHeaderSize)
        return {kBootHeaderShort, "Boot image shorter than its 16-byte header."};
    const uint64_t len1 = readLe32(&image[4]);
    const uint64_t len2 = readLe32(&image[8]);
    // Each length counts its marker, so neither can be 0.
    if (len1 == 0 || len2 == 0 || kBootHeaderSize + len1 + len2 > image.size())
        return {kBootSegmentsOutside, "Boot image segment lengths (" + std::to_string(len1) + ", " +
                                          std::to_string(len2) +
                                          ") reach past the end of the file."};
    return {};
}

}  // namespace quillet::protocol
