#!/usr/bin/env bash
# Tries the Windows window (quillet.exe of the cross build) under Wine on this
# desktop, with the device simulator behind COM5, as a person would:
#   scripts/wine-try.sh [app|boot]
# Builds what is missing (the cross build with the Qt for mingw-w64, the
# Linux simulator), keeps a Wine prefix of its own (WINE_TRY_PREFIX, default
# ~/.local/share/quillet-wine-try: booted once, with the fonts a Windows user
# has and Wine's menu builder off, so no menu entries or file types land on
# this desktop), puts app.cry and boot.cry into the prefix's Documents, starts
# the simulator with the kind of image asked for (app by default) and the
# window. Pick COM5, press Upload SW, choose the image. The simulator stops
# when the window closes; what it saw is in $WINE_TRY_PREFIX/devsim.log.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
kind=${1:-app}
case "$kind" in app|boot) ;; *) echo "usage: wine-try.sh [app|boot]" >&2; exit 2 ;; esac
[ -n "${DISPLAY:-}" ] || { echo "wine-try: needs a desktop (DISPLAY is not set)" >&2; exit 3; }
prefix=${WINE_TRY_PREFIX:-$HOME/.local/share/quillet-wine-try}
export WINEPREFIX=$prefix WINEARCH=win64 WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"

. scripts/windows-qt.sh
. scripts/windows-sqlite.sh
. scripts/windows-libpq.sh
if [ -z "$qt_mingw" ]; then
    echo "wine-try: no Qt for mingw-w64 in $qt_dir: the Windows window cannot be built" >&2
    exit 1
fi
scripts/install-deps.sh build windows || exit 1
cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
    "${qt_cmake_args[@]}" "${sqlite_cmake_args[@]}" "${libpq_cmake_args[@]}" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null || exit 1
cmake --build build-win -j"${JOBS:-2}" --target quillet quillet-cli || exit 1
[ -f build/CMakeCache.txt ] || cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null || exit 1
cmake --build build -j"${JOBS:-2}" --target quillet-devsim || exit 1
devsim=$root/build/sim/quillet-devsim

if [ ! -e "$prefix/.quillet-ready" ]; then
    echo "wine-try: booting the Wine prefix $prefix (once)"
    mkdir -p "$prefix"
    timeout 300 wineboot -i </dev/null >"$prefix.boot.log" 2>&1 ||
        { echo "wine-try: wineboot failed, see $prefix.boot.log" >&2; exit 1; }
    wineserver -w
    # Wine does not load the fonts of its own data folder: the window would
    # show a serif stand-in for Tahoma.
    cp /usr/share/wine/fonts/*.ttf "$prefix/drive_c/windows/Fonts/" || exit 1
    documents=$prefix/drive_c/users/$(id -un)/Documents
    rm -f "$documents" && mkdir -p "$documents" || exit 1
    touch "$prefix/.quillet-ready"
fi
documents=$prefix/drive_c/users/$(id -un)/Documents
"$devsim" --make-image app "$documents/app.cry" >/dev/null || exit 1
"$devsim" --make-image boot "$documents/boot.cry" >/dev/null || exit 1
installed=$prefix/drive_c/Quillet
cmake --install build-win --prefix "$installed" >/dev/null || exit 1

# The simulator prints its pseudo-terminal's path first; COM5 leads there
# through a link in the prefix.
log=$prefix/devsim.log
"$devsim" --image "$documents/$kind.cry" --repeat >"$log" 2>&1 &
sim=$!
trap 'kill "$sim" 2>/dev/null; wait "$sim" 2>/dev/null' EXIT
for _ in $(seq 100); do [ -s "$log" ] && break; sleep 0.1; done
pty=$(head -n 1 "$log")
[ -e "$pty" ] || { echo "wine-try: the simulator did not start:" >&2; cat "$log" >&2; exit 1; }
ln -sfn "$pty" "$prefix/device"
wine reg add 'HKLM\Software\Wine\Ports' /v COM5 /d "$prefix/device" /f >/dev/null || exit 1
wineserver -k; wineserver -w
echo "wine-try: the simulator ($kind image) is behind COM5; images in Documents. Close the window to end."
(cd "$installed" && wine ./quillet.exe)
echo "wine-try: what the simulator saw:"
tail -n 5 "$log"
