#!/usr/bin/env bash
# --history at scale: a station file of a million records (made once by
# quillet-records-bench), listed whole in each format, and one serial found;
# the seconds and the peak resident memory of each.
#   bench/history.sh [BUILD_DIR] [RECORDS]   (default build-bench, 1000000)
set -uo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-bench}
records=${2:-1000000}
cli=$build/cli/quillet-cli
maker=$build/bench/quillet-records-bench
for program in "$cli" "$maker"; do
    [[ -x $program ]] || { echo "not built: $program"; exit 1; }
done
file=$build/history-$records.sqlite
if [[ ! -s $file ]]; then
    echo "making $file ($records records)"
    rm -f "$file" "$file-wal" "$file-shm"
    "$maker" --make-history "$file" --records "$records" || exit 1
fi
echo "== --history, $records records ($(du -h "$file" | cut -f1)): seconds, peak memory"
run() {
    local what=$1
    shift
    local out
    out=$( { /usr/bin/time -f '%e %M %U %S' "$cli" --history --db "$file" "$@" >/dev/null; } 2>&1 | tail -1)
    read -r secs kb user sys <<<"$out"
    printf '%-12s %7s s  (cpu %5s + %5s s)  %5s MB\n' "$what" "$secs" "$user" "$sys" "$((kb / 1024))"
}
run "table" --format table
run "csv" --format csv
run "json" --format json
run "one serial" --serial 1500
