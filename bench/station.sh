#!/usr/bin/env bash
# The station window against quillet-cli, side by side: N simulated devices at
# 921600 baud with a 128 KiB image (each powered on again after every board),
# N boards done by `quillet-cli --repeat --count N`, then by
# `quillet --station --start` (on a private X server, started first) with the same N-board
# limit; both from the start of the program to its exit, one after the other
# on the same machine, each recording its boards in a SQLite file of its own. Then the window's peak memory with one
# slot and with N slots: the difference per slot is what a slot costs.
#   bench/station.sh [BUILD_DIR] [N] [JSON]   (default build-bench, 32, no JSON;
#   with JSON the figures are put there under "station")
set -uo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-bench}
ports=${2:-32}
json=${3:-}
cli=$build/cli/quillet-cli
app=$build/app/quillet
sim=$build/sim/quillet-devsim
scratch=$(mktemp -d /tmp/quillet-station-XXXXXX)
source bench/sims.sh
trap 'stop_sims; rm -rf "$scratch"' EXIT
export QUILLET_PORT_DIR=$scratch/ports XDG_DATA_HOME=$scratch/data XDG_CONFIG_HOME=$scratch/config
export QUILLET_DB=$scratch/records.sqlite
ulimit -n 4096 2>/dev/null
for tool in /usr/bin/time Xvfb; do
    command -v "$tool" >/dev/null || { echo "station: $tool missing"; exit 1; }
done
"$sim" --make-image app "$scratch/app.cry" --size 131072 >/dev/null

# Runs "$@" timed: wall ms, then user+system s and peak KiB in $scratch/time.
timed() {
    local start
    start=$(date +%s%N)
    /usr/bin/time -f '%U %S %M' -o "$scratch/time" "$@" >"$scratch/out" 2>"$scratch/err"
    echo $(( ($(date +%s%N) - start) / 1000000 ))
}
figures() {  # name wall_ms boards
    read -r user sys rss_kb < <(tail -n 1 "$scratch/time")
    awk -v n="$1" -v w="$2" -v u="$user" -v s="$sys" -v k="$rss_kb" -v f="$3" 'BEGIN {
        printf "{\"program\": \"%s\", \"boards\": %d, \"wall_s\": %.2f, \"cpu_s\": %.2f, \"rss_mb\": %.1f}",
               n, f, w / 1000, u + s, k / 1024 }'
}
# One X server for the whole bench, started before any clock runs: the
# window's time is its own, from its start to its exit.
Xvfb -displayfd 1 -screen 0 1600x1200x24 -nolisten tcp >"$scratch/display" 2>/dev/null &
xvfb=$!
for ((t = 0; t < 100; t++)); do [[ -s $scratch/display ]] && break; sleep 0.1; done
[[ -s $scratch/display ]] || { echo "station: Xvfb did not start"; exit 1; }
export DISPLAY=:$(head -n 1 "$scratch/display")
trap 'stop_sims; kill $xvfb 2>/dev/null; rm -rf "$scratch"' EXIT
load_before=$(cut -d' ' -f1 /proc/loadavg)

start_sims ST_ "$ports" 800000
cli_ms=$(timed "$cli" "${port_args[@]}" --file "$scratch/app.cry" --baud 921600 --repeat \
    --count "$ports" --timeout 300 --db "$scratch/cli.sqlite")
cli_boards=$(grep -c 'Finished\.$' "$scratch/out")
cli_line=$(figures quillet-cli "$cli_ms" "$cli_boards")
stop_sims

station_run() {  # n: slots; prints the figures
    local n=$1
    start_sims ST_ "$n" 800000
    rm -f "$QUILLET_DB"
    local ms
    ms=$(QUILLET_STATION_BOARDS=$n timed "$app" --station "${port_args[@]}" --file "$scratch/app.cry" \
        --start)
    local boards
    boards=$(python3 -c 'import sqlite3, sys; print(sqlite3.connect(sys.argv[1]).execute("select count(*) from records where result = ?", ("finished",)).fetchone()[0])' "$QUILLET_DB" 2>/dev/null || echo 0)
    stop_sims
    figures quillet-station "$ms" "$boards"
}
station_line=$(station_run "$ports")
one_line=$(station_run 1)
load_after=$(cut -d' ' -f1 /proc/loadavg)

result=$(python3 - "$cli_line" "$station_line" "$one_line" "$ports" "$load_before" "$load_after" <<'PY'
import json, sys
cli, station, one = (json.loads(a) for a in sys.argv[1:4])
n = int(sys.argv[4])
out = {"slots": n, "cli": cli, "station": station, "station_one_slot": one,
       "time_ratio": round(station["wall_s"] / cli["wall_s"], 3) if cli["wall_s"] else None,
       "mb_per_slot": round((station["rss_mb"] - one["rss_mb"]) / (n - 1), 3) if n > 1 else None,
       "load_before": float(sys.argv[5]), "load_after": float(sys.argv[6])}
print(json.dumps(out))
PY
)
echo "$result"
if [[ -n $json ]]; then
    python3 - "$json" "$result" <<'PY'
import json, sys
path, result = sys.argv[1], json.loads(sys.argv[2])
try:
    data = json.load(open(path))
except (OSError, ValueError):
    data = {}
data["station"] = result
json.dump(data, open(path, "w"), indent=2)
PY
fi
