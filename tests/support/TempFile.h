// Temporary files (image uploads) and folders for tests.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace quillet::test {

// Writes the given bytes into a new uniquely named file under /tmp whose name ends in the suffix,
// and deletes that file when destroyed.
class TempFile {
  public:
    explicit TempFile(const std::vector<uint8_t>& bytes, const char* suffix = ".cry") {
        char name[] = "/tmp/quillet-test-XXXXXX";
        // mkstemp replaces the six X's in place, so afterwards `name` holds the created path; if
        // it fails (fd < 0), nothing is written but the rename below is still attempted.
        const int fd = mkstemp(name);
        if (fd >= 0) {
            // An empty vector leaves a zero-length file.
            if (!bytes.empty()) {
                ssize_t w = ::write(fd, bytes.data(), bytes.size());
                (void)w;
            }
            ::close(fd);
        }
        // mkstemp needs a name ending in the X's, so the suffix is added by renaming; e.g.
        // /tmp/quillet-test-AbC123 becomes /tmp/quillet-test-AbC123.cry.
        path_ = std::string(name) + suffix;
        std::rename(name, path_.c_str());
    }
    // A failed removal is ignored.
    ~TempFile() { std::remove(path_.c_str()); }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

// A folder of its own under /tmp, removed with everything in it.
class TempDir {
  public:
    TempDir() {
        char name[] = "/tmp/quillet-test-XXXXXX";
        // If mkdtemp fails, path_ stays empty, and operator/ then yields "/name".
        if (::mkdtemp(name)) path_ = name;
    }
    ~TempDir() {
        std::error_code ignored;
        // The error_code overload keeps remove_all from throwing out of the destructor.
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    // Empty when no folder could be made.
    const std::string& path() const { return path_; }
    // Only joins the strings with a slash; e.g. dir / "a.txt" gives path_ + "/a.txt", whether or
    // not that file exists.
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

}  // namespace quillet::test
