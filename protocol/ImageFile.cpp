#include "protocol/ImageFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "protocol/UploadError.h"
#include "protocol/WidePath.h"

namespace quillet::protocol {

namespace {

using File = std::unique_ptr<FILE, int (*)(FILE*)>;

// Opens a regular file for reading, or says why not. Never blocks: a FIFO (or
// a device) is refused without waiting for a writer.
File openRegular(const std::string& path, std::string& error) {
    File f(nullptr, &std::fclose);
#ifdef _WIN32
    // `path` is UTF-8: any name, and long ones too (see widePath).
    f.reset(_wfopen(widePath(path).c_str(), L"rb"));
    if (!f) {
        error = "Cannot open " + path + ": " + std::strerror(errno);
        return f;
    }
    struct _stat64 st {};
    if (_fstat64(_fileno(f.get()), &st) != 0) {
        error = "Cannot open " + path + ": " + std::strerror(errno);
        f.reset();
    } else if ((st.st_mode & _S_IFMT) != _S_IFREG) {
        error = "Cannot open " + path + ": " +
                ((st.st_mode & _S_IFMT) == _S_IFDIR ? "it is a folder" : "not a regular file");
        f.reset();
    }
#else
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        error = "Cannot open " + path + ": " + std::strerror(errno);
        return f;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        error = "Cannot open " + path + ": " + std::strerror(errno);
    } else if (!S_ISREG(st.st_mode)) {
        error = "Cannot open " + path + ": " +
                (S_ISDIR(st.st_mode) ? "it is a folder" : "not a regular file");
    } else {
        f.reset(::fdopen(fd, "rb"));
        if (!f) error = "Cannot open " + path + ": " + std::strerror(errno);
    }
    if (!f) ::close(fd);
#endif
    return f;
}

// The size of the open file now; 0 if unknown.
uint64_t fileSizeOf(FILE* f) {
#ifdef _WIN32
    struct _stat64 st {};
    return _fstat64(_fileno(f), &st) == 0 && st.st_size > 0 ? uint64_t(st.st_size) : 0;
#else
    struct stat st {};
    return ::fstat(::fileno(f), &st) == 0 && st.st_size > 0 ? uint64_t(st.st_size) : 0;
#endif
}

}  // namespace

ImageCheck loadImage(const std::string& path, std::vector<uint8_t>& image) {
    image.clear();
    std::string error;
    const File f = openRegular(path, error);
    if (!f) return {kImageUnreadable, error};
    // Read until the end of the file, in a buffer sized by the file as it is
    // now and grown if it grows meanwhile: a small image costs a small buffer.
    // One byte more than the image buffer holds tells a file that is too large.
    size_t n = 0;
    image.resize(std::min<uint64_t>(fileSizeOf(f.get()), kImageBufSize) + 1);
    for (;;) {
        n += std::fread(image.data() + n, 1, image.size() - n, f.get());
        if (std::ferror(f.get())) {
            const int err = errno;
            image.clear();
            return {kImageUnreadable, "Cannot read " + path + ": " + std::strerror(err)};
        }
        if (n < image.size() || image.size() > kImageBufSize) break;
        image.resize(std::min<size_t>(2 * image.size(), kImageBufSize + 1));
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

ChosenImage::ChosenImage()
    : bytes_(std::make_shared<const std::vector<uint8_t>>()), check_(checkImage({})) {}

ChosenImage ChosenImage::load(const std::string& path) {
    ChosenImage image;
    std::vector<uint8_t> bytes;
    image.check_ = loadImage(path, bytes);
    image.read_ = image.check_.error == kNoError;
    if (image.read_) image.check_ = checkImage(bytes);
    image.bytes_ = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
    image.path_ = path;
    return image;
}

ChosenImage ChosenImage::of(std::vector<uint8_t> bytes, const std::string& path) {
    ChosenImage image;
    image.check_ = checkImage(bytes);
    image.read_ = true;
    image.bytes_ = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
    image.path_ = path;
    return image;
}

}  // namespace quillet::protocol
