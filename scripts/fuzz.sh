#!/usr/bin/env bash
# Fuzzes the whole upload engine for a bounded time, starting from the seed
# corpus in fuzz/corpus, then the image loader and the records' writers
# (input_fuzz, seeds in fuzz/corpus-input). Exits non-zero when a fuzzer finds
# a crash, a hang or a violated check; the input that did it lands in
# build-fuzz/artifacts/.
#   FUZZ_SECONDS        how long to fuzz the engine (default 60)
#   FUZZ_INPUT_SECONDS  how long to fuzz input_fuzz (default 20)
#   FUZZ_CORPUS=1  first rewrite the seeds in fuzz/corpus from the simulator's
#                  scenarios (inputs kept there as regressions stay)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-60}
input_seconds=${FUZZ_INPUT_SECONDS:-20}
jobs=${JOBS:-2}
build=build-fuzz

scripts/install-deps.sh fuzz

cmake -S . -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQUILLET_FUZZ=ON -DQUILLET_BUILD_APP=OFF -DQUILLET_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j"$jobs" --target engine_fuzz engine_fuzz_corpus input_fuzz

if [ "${FUZZ_CORPUS:-0}" = 1 ]; then
    "$build"/fuzz/engine_fuzz_corpus fuzz/corpus
fi

# New inputs go to a scratch corpus; the committed seeds stay as they are.
mkdir -p "$build/corpus" "$build/corpus-input" "$build/artifacts"
log="$build/fuzz.log"
status=0
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    "$build"/fuzz/engine_fuzz -max_total_time="$seconds" -max_len=12000 -timeout=10 \
    -rss_limit_mb=1024 -print_final_stats=1 -artifact_prefix="$build/artifacts/" \
    "$build/corpus" fuzz/corpus >"$log" 2>&1 || status=$?

tail -n 25 "$log"
execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
echo "fuzz: ${execs:-0} executions in ${seconds} s, exit status $status"

input_log="$build/input-fuzz.log"
input_status=0
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    "$build"/fuzz/input_fuzz -max_total_time="$input_seconds" -max_len=12000 -timeout=10 \
    -rss_limit_mb=1024 -print_final_stats=1 -artifact_prefix="$build/artifacts/" \
    "$build/corpus-input" fuzz/corpus-input >"$input_log" 2>&1 || input_status=$?
tail -n 8 "$input_log"
execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$input_log" | tail -n 1)
echo "input fuzz: ${execs:-0} executions in ${input_seconds} s, exit status $input_status"
if [ "$status" = 0 ]; then status=$input_status; fi
exit "$status"
