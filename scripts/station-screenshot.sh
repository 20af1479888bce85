#!/usr/bin/env bash
# Takes docs/station.png: under Xvfb, the station window with 8 slots, each a
# simulated device (one of them rejects the image with its segment status 3),
# pictured once every slot has had a board.
# BUILD_DIR picks the build folder (default build); the first argument the
# picture (default docs/station.png).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "$root/${BUILD_DIR:-build}" && pwd)"
out="$(realpath -m "${1:-$root/docs/station.png}")"
quillet="$build/app/quillet"
devsim="$build/sim/quillet-devsim"
for program in "$quillet" "$devsim"; do
    [ -x "$program" ] || { echo "station-screenshot: $program is missing" >&2; exit 1; }
done
if [ -z "${STATION_SHOT_INNER:-}" ]; then
    "$root/scripts/install-deps.sh" demo
    export STATION_SHOT_INNER=1
    exec env -u DISPLAY -u QT_QPA_PLATFORM xvfb-run -a -s "-screen 0 1280x800x24 -dpi 96" "$0" "$out"
fi

scratch=$(mktemp -d /tmp/quillet-station-shot-XXXXXX)
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$scratch"
}
trap cleanup EXIT
export QUILLET_PORT_DIR=$scratch/ports XDG_CONFIG_HOME=$scratch/config XDG_DATA_HOME=$scratch/data
unset QUILLET_DB
"$devsim" --make-image app "$scratch/line-7.cry" --size 65536 >/dev/null
args=()
for i in 1 2 3 4 5 6 7 8; do
    fault=()
    [ "$i" -eq 3 ] && fault=(--fault bad-status --idle-reset 60000)
    "$devsim" --image "$scratch/line-7.cry" --publish "ttyLINE$i" --repeat --baud 921600 \
        --serial $((4660 + i)) --power-on-delay $((200 * i)) "${fault[@]}" >"$scratch/sim$i.log" 2>&1 &
    pids+=($!)
    args+=(--port "ttyLINE$i")
done
for i in 1 2 3 4 5 6 7 8; do
    for _ in $(seq 1 100); do [ -e "$QUILLET_PORT_DIR/ttyLINE$i" ] && break; sleep 0.1; done
done
openbox --sm-disable >/dev/null 2>&1 &
pids+=($!)
QT_QPA_PLATFORM=xcb QUILLET_TEST_REPORT=1 "$quillet" --station "${args[@]}" --file "$scratch/line-7.cry" --start \
    >"$scratch/station.log" 2>&1 &
pids+=($!)
for _ in $(seq 1 900); do
    grep -Eq 'passed=([7-9]|[1-9][0-9]) failed=[1-9]' "$scratch/station.log" && break
    sleep 0.1
done
grep -Eq 'passed=([7-9]|[1-9][0-9]) failed=[1-9]' "$scratch/station.log" ||
    { cat "$scratch/station.log" >&2; exit 1; }
mkdir -p "$(dirname "$out")"
# The screen once the window is on it (a busy machine maps it late).
for _ in $(seq 1 30); do
    sleep 1
    import -window root "$out"
    mean=$(convert "$out" -format '%[fx:mean]' info:)
    awk -v m="$mean" 'BEGIN { exit !(m > 0.2) }' && break
done
echo "station-screenshot: $out"
