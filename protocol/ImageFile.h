// Loading and checking an update image (.cry).
#pragma once

#include <cstdint>
#include <memory>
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

// The update image the user chose, loaded and checked once: these bytes are
// what every device gets, whatever happens to the file afterwards. Copies
// share the bytes.
class ChosenImage {
  public:
    // Loads the file at `path` (UTF-8) and checks it.
    static ChosenImage load(const std::string& path);
    // Checks `bytes`, read from `path` by the caller.
    static ChosenImage of(std::vector<uint8_t> bytes, const std::string& path = {});

    const std::vector<uint8_t>& bytes() const { return *bytes_; }
    // How loading and checking went: error 0 when the bytes can be sent, else
    // the code (40..45) and the log line saying why.
    const ImageCheck& check() const { return check_; }
    // The whole file was read (whether or not its bytes can be sent).
    bool read() const { return read_; }
    // The file's path as chosen (UTF-8), for the board's record; may be empty.
    const std::string& path() const { return path_; }
    bool boot() const { return isBootImage(*bytes_); }

    // No image: empty, and said to be so.
    ChosenImage();

  private:
    std::shared_ptr<const std::vector<uint8_t>> bytes_;
    ImageCheck check_;
    bool read_ = false;
    std::string path_;
};

}  // namespace quillet::protocol
