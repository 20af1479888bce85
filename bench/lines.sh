#!/usr/bin/env bash
# Many fixtures on one station: for each count N, N simulated devices at
# 921600 baud with a 128 KiB image (each powered on again after every board) and one quillet-cli
# with N ports, until N boards are done, records in the default database
# (in the scratch folder). Measures the program's
# CPU time per finished board (user + system, from /usr/bin/time), its peak
# resident memory per port, the boards finished and the Error:31 count, and
# says how loaded the machine was. CPU time per board is the figure to
# compare: wall time follows the machine's load, CPU time much less so.
#   bench/lines.sh [BUILD_DIR] [COUNTS] [JSON]
#     default: build-bench, "32 64 128 256", no JSON file. With JSON (such as
#     bench/results.json) the figures are put there under "lines".
#   LINES_RUNS   runs per count (default 1)
#   LINES_CLI    the quillet-cli to measure (default BUILD_DIR's), such as an
#                older build to compare with, run by run in turn
set -uo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-bench}
counts=${2:-32 64 128 256}
json=${3:-}
runs=${LINES_RUNS:-1}
cli=${LINES_CLI:-$build/cli/quillet-cli}
sim=$build/sim/quillet-devsim
scratch=$(mktemp -d /tmp/quillet-lines-XXXXXX)
source bench/sims.sh
trap 'stop_sims; rm -rf "$scratch"' EXIT
export QUILLET_PORT_DIR=$scratch/ports XDG_DATA_HOME=$scratch/data
unset QUILLET_DB
if [[ ! -x /usr/bin/time ]]; then
    echo "lines: /usr/bin/time missing (Debian package 'time')"
    exit 1
fi
ulimit -n 4096 2>/dev/null

"$sim" --make-image app "$scratch/app.cry" --size 131072 >/dev/null
# The devices' catch times, where the simulator can tell them.
catch=()
[[ $("$sim" --help 2>&1) == *--catch-times* ]] && catch=(--catch-times)
results=()
for ports in $counts; do
    for ((run = 1; run <= runs; run++)); do
        start_sims LN_ "$ports" 700000 "${catch[@]}"
        load_before=$(cut -d' ' -f1 /proc/loadavg)
        start=$(date +%s%N)
        /usr/bin/time -f '%U %S %M' -o "$scratch/time" \
            "$cli" "${port_args[@]}" --file "$scratch/app.cry" --baud 921600 --repeat --count "$ports" \
            --timeout 300 >"$scratch/out" 2>"$scratch/err"
        status=$?
        wall_ms=$(( ($(date +%s%N) - start) / 1000000 ))
        load_after=$(cut -d' ' -f1 /proc/loadavg)
        stop_sims
        # The last line: a failed run has "Command exited with non-zero status" first.
        read -r user sys rss_kb < <(tail -n 1 "$scratch/time")
        # One port's lines come without the port's name.
        finished=$(grep -c '^\(\[LN_[0-9]*\] \)\?Finished\.$' "$scratch/out")
        error31=$(grep -c '^\(\[LN_[0-9]*\] \)\?Error:31$' "$scratch/out")
        # The devices' own word: every byte they got compared with the image.
        equal=$(cat "$scratch"/sim_*.out | grep -c 'equal to the image$')
        line=$(awk -v p="$ports" -v u="$user" -v s="$sys" -v k="$rss_kb" -v f="$finished" \
            -v e="$error31" -v q="$equal" -v w="$wall_ms" -v st="$status" -v l0="$load_before" \
            -v l1="$load_after" 'BEGIN {
                cpu = (u + s) * 1000;
                printf "{\"ports\": %d, \"finished\": %d, \"equal_on_device\": %d, \"error31\": %d, \"exit_status\": %d, " \
                       "\"wall_s\": %.2f, \"cpu_s\": %.2f, \"cpu_ms_per_board\": %.2f, " \
                       "\"rss_mb\": %.1f, \"rss_mb_per_port\": %.3f, \"load_before\": %s, " \
                       "\"load_after\": %s}", p, f, q, e, st, w / 1000, cpu / 1000,
                       f ? cpu / f : 0, k / 1024, k / 1024 / p, l0, l1 }')
        echo "$line"
        results+=("$line")
        # Each Error:31: the host's times for the sync byte and the device's
        # (both on the steady clock), to tell which side was late.
        for port in $(sed -n 's/^\[\(LN_[0-9]*\)\] Error:31$/\1/p' "$scratch/out"); do
            echo "  $port host:   $(grep -h "\[$port\] The sync byte left" "$scratch/err" | tail -n 1)"
            echo "  $port device: $(grep -h 'sync byte read' "$scratch/sim_${port#LN_}.out" | tail -n 2 | tr '\n' ' ')"
        done
    done
done

if [[ -n $json && -f $json ]] && command -v jq >/dev/null; then
    printf '%s\n' "${results[@]}" | jq -s '.' >"$scratch/lines.json"
    jq --slurpfile lines "$scratch/lines.json" \
        '.lines = {"definitions": {"cpu_ms_per_board": "quillet-cli user + system CPU time / boards finished", "rss_mb_per_port": "quillet-cli peak resident memory / ports", "load": "1-minute load average before and after the run (2 vCPUs)"}, "runs": $lines[0]}' \
        "$json" >"$scratch/merged.json" && cp "$scratch/merged.json" "$json"
fi
