#!/usr/bin/env bash
# Builds and runs every test: the normal build, then the same tests under
# AddressSanitizer + UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
export QT_QPA_PLATFORM=offscreen
jobs=${JOBS:-2}

scripts/install-deps.sh test

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"
# The Debian package: built, installed with apt-get (or into a scratch root), run, removed.
scripts/package-test.sh

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DQUILLET_SANITIZE=ON >/dev/null
cmake --build build-asan -j"$jobs"
(. scripts/sanitizer-options.sh && ctest --test-dir build-asan --output-on-failure -j"$jobs")

# The whole engine against a device whose every byte comes from a
# coverage-guided fuzzer (clang, libFuzzer, ASan + UBSan), for a bounded time.
FUZZ_SECONDS=${FUZZ_SECONDS:-60} scripts/fuzz.sh

# The Windows build under Wine: cross-built into build-win, its ctest tests
# (label wine) each in a Wine prefix of its own, against the simulator built
# above; the window and its installer on private X servers (Xvfb). About two
# minutes, the prefix template's first boot included.
scripts/windows-test.sh </dev/null
