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
    // Of the header's lengths only the first is used: it places the second
    // segment's marker. The second length is not needed (the data requests
    // are bounded by the image on their own), so it is not checked.
    const uint64_t len1 = readLe32(&image[4]);
    const uint64_t secondMarker = kBootHeaderSize + len1;
    if (secondMarker >= image.size())
        return {kBootSegmentsOutside,
                "Boot image's first segment length " + std::to_string(len1) +
                    " puts the second segment's marker at offset " + std::to_string(secondMarker) +
                    ", past the end of the file (" + std::to_string(image.size()) + " bytes)."};
    return {};
}

}  // namespace quillet::protocol
