// clang-format off
#include <windows.h>
#include <bcrypt.h>
// clang-format on

#include <algorithm>

#include "records/Sha256.h"

namespace quillet::records {

std::string sha256Hex(const std::vector<uint8_t>& data) {
    BCRYPT_ALG_HANDLE alg = nullptr;
    // A negative NTSTATUS is a failure, and no handle needs closing yet.
    if (BCryptOpenAlgorithmProvider(&alg, BCRYPT_SHA256_ALGORITHM, nullptr, 0) < 0) return {};
    BCRYPT_HASH_HANDLE hash = nullptr;
    unsigned char digest[32];
    bool ok = BCryptCreateHash(alg, &hash, nullptr, 0, nullptr, 0, 0) >= 0;
    // Fed in pieces that fit a ULONG (images are far smaller anyway).
    for (size_t at = 0; ok && at < data.size(); at += 0x40000000) {
        const size_t n = std::min<size_t>(data.size() - at, 0x40000000);
        ok = BCryptHashData(hash, const_cast<PUCHAR>(data.data() + at), static_cast<ULONG>(n), 0) >=
             0;
    }
    // Once ok is false, every later step is skipped, yet the handles already opened are still
    // closed below.
    ok = ok && BCryptFinishHash(hash, digest, sizeof digest, 0) >= 0;
    // hash stays null when BCryptCreateHash failed.
    if (hash) BCryptDestroyHash(hash);
    BCryptCloseAlgorithmProvider(alg, 0);
    if (!ok) return {};
    static const char hex[] = "0123456789abcdef";
    std::string text;
    // Each of the 32 bytes gives two hex digits, high nibble first, for 64 in all.
    for (const unsigned char b : digest) {
        text += hex[b >> 4];
        text += hex[b & 0xF];
    }
    return text;
}

}  // namespace quillet::records
