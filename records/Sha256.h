// SHA-256 of an image, for the records and the log header, the one hash of
// the command line and the windows: the system's cryptography library does
// the work (OpenSSL on POSIX, CNG on Windows).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quillet::records {

// 64 lower-case hex digits; empty if the library failed.
std::string sha256Hex(const std::vector<uint8_t>& data);

}  // namespace quillet::records
