#!/usr/bin/env bash
# Cross-builds the Windows programs with mingw-w64 into build-win and runs
# its tests under Wine: `ctest --test-dir build-win -L wine` (tests/wine/
# CMakeLists.txt lists them), each test named, each runnable alone:
#   - win.*: quillet-win-test.exe under Wine (the toolchain's emulator) in one
#     prefix with a linked port pair: the channel's timeout contract, the port
#     list, the port change monitor, the registry settings store (with the
#     registry types as `reg query` shows them), the programs' version records,
#     icons and manifests as Explorer shows them;
#   - wine.Cli.*: quillet-cli.exe headless in a prefix of its own: uploads
#     into the device simulator, the station's records, a missing port and
#     image, the file names a Windows user types, --help in Windows' terms;
#   - wine.Window.*, wine.Station.*, wine.Installer.*: the window, the
#     station window and the installer as a user sees them, each on an X
#     server of its own (scripts/wine-window-test.sh
#     runs only these); where Windows' own window rectangle differs from Qt's
#     frame they print a NOTE, shown after the run. Without the Qt for
#     mingw-w64 (../shared/qt-mingw) the window is not built and these are
#     not listed (one line says so).
# The Linux programs that drive Wine come from the Linux build (build/), which
# scripts/test.sh builds first; the tests' first fixture brings them up to date.
# Exits non-zero on any failure.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=${JOBS:-2}
build=$root/build-win

# The Linux build too: its programs drive Wine.
scripts/install-deps.sh build windows || exit 1

step() { printf '== %s\n' "$*"; }

# The window too, when the Qt cross-built for mingw-w64 is there
# (scripts/wine-window-test.sh tests it).
. scripts/windows-qt.sh
. scripts/windows-sqlite.sh
. scripts/windows-libpq.sh
step "cross-building into build-win${qt_mingw:+ (with the window)}"
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
    "${qt_cmake_args[@]}" "${sqlite_cmake_args[@]}" "${libpq_cmake_args[@]}" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null || exit 1
cmake --build "$build" -j"$jobs" || exit 1
if [ ! -f build/CMakeCache.txt ]; then
    cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null || exit 1
fi

[ -n "$qt_mingw" ] ||
    echo "windows-test: the window's tests skipped: no Qt for mingw-w64 in $qt_dir"

step "the Windows tests under Wine (ctest -L wine)"
unset DISPLAY WAYLAND_DISPLAY
start=$SECONDS
ctest --test-dir "$build" -L wine --output-on-failure -j"$jobs" </dev/null
status=$?
notes=$(grep -a '^NOTE ' "$build/Testing/Temporary/LastTest.log" 2>/dev/null)
[ -n "$notes" ] && printf '%s\n' "$notes"
echo "tests under Wine: $((SECONDS - start)) s"
exit "$status"
