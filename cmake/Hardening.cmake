# The hardening a Debian package is expected to carry (what dpkg-buildflags
# gives with hardening=+all): stack protector and stack clash protection,
# fortified string functions where the code is optimised, position
# independent programs, and a read-only relocation table bound at start.
if(WIN32 OR NOT CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    return()
endif()
add_compile_options(-fstack-protector-strong -fstack-clash-protection)
# AddressSanitizer brings its own checks of these functions.
if(NOT QUILLET_SANITIZE)
    add_compile_options($<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2>)
endif()
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
include(CheckPIESupported)
check_pie_supported()
add_link_options(-Wl,-z,relro -Wl,-z,now)
