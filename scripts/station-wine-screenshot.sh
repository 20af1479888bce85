#!/usr/bin/env bash
# Takes docs/station-wine.png: the Windows station window (quillet.exe
# --station, cross-built against the Qt for mingw-w64) under Wine, on Xvfb with
# openbox, after a round of four boards on COM5 to COM8, each a simulated
# device. The picture is the one the test wine.Station.OneRoundOfFourBoards
# takes (tests/wine/wine_station_test.cpp), so the round is also checked
# board by board against the devices and the records.
# The first argument names the picture (default docs/station-wine.png).
# Without the Qt for mingw-w64 (../shared/qt-mingw) it says so and exits 1.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=${JOBS:-2}
build=$root/build-win
out=$(realpath -m "${1:-$root/docs/station-wine.png}")

. scripts/windows-qt.sh
. scripts/windows-sqlite.sh
if [ -z "$qt_mingw" ]; then
    echo "station-wine-screenshot: no Qt for mingw-w64 in $qt_dir, so no Windows window to picture" >&2
    exit 1
fi
# The Linux build too: its programs drive Wine.
scripts/install-deps.sh build windows || exit 1
if [ ! -f build/CMakeCache.txt ]; then
    cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null || exit 1
fi
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
    "${qt_cmake_args[@]}" "${sqlite_cmake_args[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null || exit 1
cmake --build "$build" -j"$jobs" --target quillet quillet-cli || exit 1

mkdir -p "$(dirname "$out")"
rm -f "$out"
unset DISPLAY WAYLAND_DISPLAY
STATION_SHOT=$out ctest --test-dir "$build" -R 'wine\.Station\.OneRoundOfFourBoards' \
    --output-on-failure </dev/null || exit 1
[ -s "$out" ] || { echo "station-wine-screenshot: no picture at $out" >&2; exit 1; }
echo "station-wine-screenshot: $out"
