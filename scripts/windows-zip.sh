#!/usr/bin/env bash
# One command for the Windows command-line tool: cross-builds quillet-cli.exe
# (64-bit, statically linked, no DLLs needed) and packs it with a short README
# into out/quillet-cli-win64.zip.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-2}

scripts/install-deps.sh windows
cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE="$(pwd)/cmake/mingw-w64.cmake" \
    -DQUILLET_BUILD_APP=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-win -j"$jobs" --target quillet-cli

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
cp build-win/cli/quillet-cli.exe "$stage/"
x86_64-w64-mingw32-strip "$stage/quillet-cli.exe"
{
    echo "Quillet command line for Windows (64-bit)"
    echo
    echo "Installs software updates into a device through the device's serial bootloader."
    echo "Start quillet-cli, then power the device on: the bootloader is caught as it starts."
    echo "Run quillet-cli --help for all options."
    echo
    # The README's command-line and error-code sections, with Windows port names.
    awk '/^## / {on = ($0 == "## Command line" || $0 == "## Error codes")} on' README.md |
        sed '/^```/d; s/ttyUSB0/COM3   /g'
} | sed 's/$/\r/' >"$stage/README.txt"

mkdir -p out
rm -f out/quillet-cli-win64.zip
(cd "$stage" && zip -q -X "$OLDPWD/out/quillet-cli-win64.zip" quillet-cli.exe README.txt)
echo "out/quillet-cli-win64.zip"
