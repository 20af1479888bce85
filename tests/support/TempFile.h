// Temporary files for image uploads in tests.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace quillet::test {

class TempFile {
  public:
    explicit TempFile(const std::vector<uint8_t>& bytes, const char* suffix = ".cry") {
        char name[] = "/tmp/quillet-test-XXXXXX";
        const int fd = mkstemp(name);
        if (fd >= 0) {
            if (!bytes.empty()) {
                ssize_t w = ::write(fd, bytes.data(), bytes.size());
                (void)w;
            }
            ::close(fd);
        }
        path_ = std::string(name) + suffix;
        std::rename(name, path_.c_str());
    }
    ~TempFile() { std::remove(path_.c_str()); }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

}  // namespace quillet::test
