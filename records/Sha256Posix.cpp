/*
 * Hashes the whole buffer in one EVP_Digest call and writes each digest byte as two lower-case hex
 * digits, high nibble first; any failure gives an empty string.
 */
#include <openssl/evp.h>

#include "records/Sha256.h"

namespace quillet::records {

std::string sha256Hex(const std::vector<uint8_t>& data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_Digest(data.data(), data.size(), digest, &size, EVP_sha256(), nullptr) != 1) return {};
    static const char hex[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < size; ++i) {
        text += hex[digest[i] >> 4];
        text += hex[digest[i] & 0xF];
    }
    return text;
}

}  // namespace quillet::records
