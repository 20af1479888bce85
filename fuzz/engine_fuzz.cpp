// libFuzzer target: the whole upload engine against a device whose every byte,
// and the image file, come from the input (see FuzzInput.h, ScriptedChannel.h).
#include <cstdio>
#include <cstdlib>

#include "fuzz/EngineRun.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string violation = quillet::fuzz::runEngine(data, size);
    if (!violation.empty()) {
        std::fprintf(stderr, "engine_fuzz: %s\n", violation.c_str());
        std::abort();
    }
    return 0;
}
