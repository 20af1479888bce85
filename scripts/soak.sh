#!/usr/bin/env bash
# Hunts flaky tests: runs every test of the normal build and of the
# AddressSanitizer + UBSan build SOAK_ROUNDS times (stopping a test at its
# first failure), JOBS at a time, beside SOAK_BURNERS CPU-bound processes, the
# way a busy CI machine runs them. Not part of `make test`: it takes long.
#   SOAK_ROUNDS   rounds per test (default 20)
#   SOAK_BURNERS  CPU-bound processes beside the tests (default 2)
#   SOAK_BUILDS   which builds (default "build build-asan")
#   SOAK_TESTS    only the tests whose names match this ctest regex
# Logs: build/soak/<build>.log; exits non-zero when any test failed.
#   scripts/soak.sh kills   the station killed at random moments instead
#                           (scripts/kill-soak.sh, `make soak-kills`)
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${1:-}" = kills ]; then
    cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build build -j"${JOBS:-2}" --target quillet-cli quillet-devsim
    exec scripts/kill-soak.sh build
fi
export QT_QPA_PLATFORM=offscreen
rounds=${SOAK_ROUNDS:-20}
burners=${SOAK_BURNERS:-2}
builds=${SOAK_BUILDS:-build build-asan}
jobs=${JOBS:-2}

scripts/install-deps.sh test

for b in $builds; do
    case $b in
        build) cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null ;;
        build-asan) cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DQUILLET_SANITIZE=ON >/dev/null ;;
        *) echo "soak: unknown build $b" >&2; exit 2 ;;
    esac
    cmake --build "$b" -j"$jobs"
done

burner_pids=()
stop_burners() {
    for pid in "${burner_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${burner_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
    burner_pids=()
}
trap stop_burners EXIT
for ((i = 0; i < burners; ++i)); do
    (while :; do :; done) &
    burner_pids+=("$!")
done

mkdir -p build/soak
status=0
summary=()
for b in $builds; do
    log=build/soak/$b.log
    started=$(date +%s)
    result=0
    (
        if [ "$b" = build-asan ]; then . scripts/sanitizer-options.sh; fi
        ctest --test-dir "$b" -j"$jobs" --repeat until-fail:"$rounds" --output-on-failure \
            ${SOAK_TESTS:+-R "$SOAK_TESTS"}
    ) >"$log" 2>&1 || result=$?
    took=$(($(date +%s) - started))
    failed=$(sed -n 's/^[[:space:]]*[0-9]* - \(.*\) (\(Failed\|Timeout\|SEGFAULT\|Subprocess aborted\|Exception\|Child aborted\|OTHER_FAULT\|Not Run\)).*/\1 (\2)/p' "$log")
    line="$b: $rounds rounds, $((took / 60)) min $((took % 60)) s, $(grep -o '[0-9]*% tests passed.*' "$log" | tail -n 1)"
    summary+=("$line")
    echo "soak: $line"
    if [ "$result" != 0 ]; then
        status=1
        echo "soak: failed in $b (log: $log):"
        echo "${failed:-  see the log}"
    fi
done
stop_burners
printf 'soak: %s\n' "${summary[@]}"
exit "$status"
