#!/usr/bin/env bash
# The Windows window (quillet.exe, cross-built against the Qt for mingw-w64)
# and its installer under Wine as a user sees them: the ctest tests
# wine.Window.*, wine.Station.* and wine.Installer.* of the cross build
# (tests/wine/wine_window_test.cpp, wine_station_test.cpp,
# wine_installer_test.cpp). Each test runs alone, in a
# fresh Wine prefix of its own on its own X server (Xvfb) with a window
# manager (openbox), the device simulator behind COM5; one of them alone:
#   ctest --test-dir build-win -R 'wine\.Window\.BootUpload' --output-on-failure
# This script cross-builds what they need and runs them all; what they noted
# (where Windows' own window rectangle differs from Qt's frame) is printed
# after them. WINDOW_SHOT=FILE also copies the window's screenshot to FILE
# (build-win/window-wine.png in any case).
#
# Without the Qt for mingw-w64 (../shared/qt-mingw) it says so in one line
# and ends successfully. Exits non-zero when a test fails.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=${JOBS:-2}
build=$root/build-win

. scripts/windows-qt.sh
. scripts/windows-sqlite.sh
. scripts/windows-libpq.sh
if [ -z "$qt_mingw" ]; then
    echo "wine-window-test: skipped: no Qt for mingw-w64 in $qt_dir, so the Windows window is not built"
    exit 0
fi
# The Linux build too: its programs drive Wine.
scripts/install-deps.sh build windows || exit 1

# The Linux build drives Wine (the simulator, the test programs; ctest's
# fixture brings them up to date); the cross build holds what runs under it.
if [ ! -f build/CMakeCache.txt ]; then
    cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null || exit 1
fi
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
    "${qt_cmake_args[@]}" "${sqlite_cmake_args[@]}" "${libpq_cmake_args[@]}" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null || exit 1
cmake --build "$build" -j"$jobs" --target quillet quillet-cli quillet-serialcomm \
    quillet-volatile-key quillet-dialog-probe || exit 1

start=$SECONDS
ctest --test-dir "$build" -L wine -R 'wine\.(Window|Station|Installer)\.' -j"$jobs" --output-on-failure
status=$?
log=$build/Testing/Temporary/LastTest.log
notes=$(grep -a '^NOTE ' "$log" 2>/dev/null)
[ -n "$notes" ] && printf '%s\n' "$notes"
echo "wine window tests: $((SECONDS - start)) s"
exit "$status"
