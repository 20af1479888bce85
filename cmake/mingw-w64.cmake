# Cross-building the Windows programs (64-bit) with mingw-w64 on Linux:
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DQUILLET_BUILD_APP=OFF
# The window too, against a Qt cross-built for mingw-w64 (the moc, rcc and uic
# of the host's Qt of the same version do the code generation):
#   cmake ... -DCMAKE_PREFIX_PATH=<prefix>/qt6-mingw64 -DQT_HOST_PATH=/usr
#             -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake
# The -posix compilers carry std::thread. The command-line programs and the
# tests are linked statically, so they run without any DLL of the compiler
# beside them; the window links the C++ runtime as a DLL (app/CMakeLists.txt),
# the one the Qt DLLs use.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QUILLET_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${QUILLET_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QUILLET_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${QUILLET_MINGW_PREFIX}-windres)

# Look-ups stay inside the mingw sysroot, plus the prefixes given with
# CMAKE_PREFIX_PATH (a cross-built Qt): with the ONLY modes below CMake would
# otherwise never look there.
set(CMAKE_FIND_ROOT_PATH /usr/${QUILLET_MINGW_PREFIX})
foreach(prefix IN LISTS CMAKE_PREFIX_PATH)
    list(APPEND CMAKE_FIND_ROOT_PATH ${prefix})
endforeach()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(QUILLET_MINGW_STATIC_RUNTIME "-static -static-libgcc -static-libstdc++")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${QUILLET_MINGW_STATIC_RUNTIME}")

# Test programs run under Wine when cross-compiled.
find_program(QUILLET_WINE NAMES wine64 wine)
if(QUILLET_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${QUILLET_WINE})
endif()
