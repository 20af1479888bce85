#!/usr/bin/env bash
# Whole-process figures: quillet-cli --help start time, and the window's start
# time and peak resident memory on the offscreen platform.
#   bench/whole-process.sh [BUILD_DIR]   (default build-bench)
set -uo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-bench}
cli=$build/cli/quillet-cli
app=$build/app/quillet
runs=${RUNS:-20}

now_ns() { date +%s%N; }

echo "== quillet-cli --help start time"
if [[ ! -x $cli ]]; then
    echo "not built: $cli"
elif command -v hyperfine >/dev/null; then
    hyperfine --shell=none --warmup 5 --runs 100 --export-json "$build/cli-help.json" \
        "$cli --help" | sed -n '1,4p'
else
    start=$(now_ns)
    for ((i = 0; i < runs; i++)); do "$cli" --help >/dev/null; done
    echo "mean over $runs runs: $(( ($(now_ns) - start) / runs / 1000 )) us"
fi

echo
echo "== window (offscreen): start to shown, peak resident memory"
if [[ ! -x $app ]]; then
    echo "not built: $app (needs Qt 6 Widgets)"
    exit 0
fi
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# Settings and port links go to a scratch folder, not the user's.
export QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME=$scratch/config QUILLET_PORT_DIR=$scratch/ports
# The window has no "shown" report of its own. With the demo hook pointed at a
# port that is not listed, it prints one line right after show() returns:
# that line's arrival is taken as "shown" (the first paint follows in the
# event loop's first turn).
export QUILLET_DEMO_AUTOPLAY=$scratch/none.cry QUILLET_DEMO_PORT=quillet-bench-none
times=()
for ((i = 0; i < runs; i++)); do
    start=$(now_ns)
    coproc WINDOW { exec "$app" 2>/dev/null; }
    if read -r -t 10 _ <&"${WINDOW[0]}"; then times+=($(( ($(now_ns) - start) / 1000 ))); fi
    kill "$WINDOW_PID" 2>/dev/null
    wait "$WINDOW_PID" 2>/dev/null
done
if ((${#times[@]})); then
    sorted=($(printf '%s\n' "${times[@]}" | sort -n))
    echo "start to shown: median $(( sorted[${#sorted[@]} / 2] / 1000 )) ms," \
         "max $(( sorted[${#sorted[@]} - 1] / 1000 )) ms over ${#sorted[@]} runs"
else
    echo "start to shown: no report from the window"
fi
if [[ -x /usr/bin/time ]]; then
    # Runs for 2 s (shown, idle in its event loop), then ends.
    /usr/bin/time -v -o "$scratch/time.txt" timeout -s TERM 2 "$app" >/dev/null 2>&1
    kb=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$scratch/time.txt")
    echo "peak resident memory over 2 s: $(( kb / 1024 )) MB ($kb kB)"
else
    echo "peak resident memory: /usr/bin/time missing (Debian package 'time')"
fi
