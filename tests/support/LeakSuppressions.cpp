// What LeakSanitizer may leave unsaid in the sanitizer build: libraries that
// keep caches and connections for the life of the process (fontconfig, the X
// and Wayland client libraries, D-Bus, GLib). Linked into every test program;
// a test that starts a program of ours hands the same list on to it in a file
// (leakSuppressionsFile(), tests/support/LeakSuppressions.h).
#include "support/LeakSuppressions.h"

#include <fstream>

extern "C" const char* __lsan_default_suppressions() {
    return quillet::test::kLeakSuppressions;
}

namespace quillet::test {

const char kLeakSuppressions[] =
    "leak:libfontconfig.so\n"
    "leak:libxcb\n"
    "leak:libX11\n"
    "leak:libQt6XcbQpa\n"
    "leak:libwayland-client.so\n"
    "leak:libdbus\n"
    "leak:libglib\n";

bool writeLeakSuppressions(const std::string& path) {
    std::ofstream out(path, std::ios::binary);
    out << kLeakSuppressions;
    return static_cast<bool>(out.flush());
}

}  // namespace quillet::test
