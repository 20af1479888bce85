// Runs the whole upload engine on one fuzz input and checks it: the upload
// ends within its bounds and everything the host sent is a sync byte, a
// well-formed command frame or a slice of the image that a request asked for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace quillet::fuzz {

// The first thing that went wrong, or "" when the upload behaved.
std::string runEngine(const uint8_t* data, size_t size);

}  // namespace quillet::fuzz
