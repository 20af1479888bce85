#!/usr/bin/env bash
# Opens the window with a simulated device and sample images (`make demo`).
#
#   scripts/demo.sh                      the window, for you to drive, with ttySIM0
#                                        selected: press Upload SW, choose sample.cry
#   scripts/demo.sh --screenshot FILE    headless: uploads sample.cry by itself, saves a
#                                        picture of the window in FILE when it says
#                                        "Finished." and ends
#
# Without $DISPLAY the demo runs under Xvfb and takes the screenshot route
# (build/demo/window.png). BUILD_DIR picks another build folder (default build).
# The window alone, without a device: build/app/quillet
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "$root/${BUILD_DIR:-build}" && pwd)"
quillet="$build/app/quillet"
devsim="$build/sim/quillet-devsim"
demo="$build/demo"
port=ttySIM0

screenshot=""
inner=0
while [ $# -gt 0 ]; do
    case "$1" in
        --screenshot) screenshot="$(realpath -m "$2")"; shift 2 ;;
        --inner) inner=1; shift ;;  # already running under Xvfb
        *) echo "usage: $0 [--screenshot FILE]" >&2; exit 2 ;;
    esac
done

for program in "$quillet" "$devsim"; do
    [ -x "$program" ] || { echo "demo: $program is missing; run make build first" >&2; exit 1; }
done

if [ -z "${DISPLAY:-}" ] && [ "$inner" -eq 0 ]; then
    "$root/scripts/install-deps.sh" demo
    [ -n "$screenshot" ] || screenshot="$demo/window.png"
    echo "demo: no display; running under Xvfb, the picture goes to $screenshot" >&2
    exec xvfb-run -a -s "-screen 0 640x480x24 -dpi 96" "$0" --inner --screenshot "$screenshot"
fi

mkdir -p "$demo"
cd "$demo"
"$devsim" --make-image app sample.cry >/dev/null

# The device expects sample.cry and powers on again after each upload, so it
# can be used many times.
"$devsim" --publish "$port" --repeat --image sample.cry >devsim.log 2>&1 &
devsim_pid=$!
window_pid=""
cleanup() {
    [ -n "$window_pid" ] && kill "$window_pid" 2>/dev/null || true
    kill "$devsim_pid" 2>/dev/null || true
    wait 2>/dev/null || true
}
trap cleanup EXIT
sleep 0.5
kill -0 "$devsim_pid" 2>/dev/null || { cat devsim.log >&2; exit 1; }

# The demo keeps its settings and its boards' records apart from yours, and
# first starts with the simulated port selected (the machine's own ports are
# listed before it). The section is the window caption.
export XDG_CONFIG_HOME="$demo/config" XDG_DATA_HOME="$demo/data"
unset QUILLET_DB
caption="$(sed -n 's/.*kCaption = "\(.*\)";.*/\1/p' "$root/app/Unit1.h")"
[ -n "$caption" ] || { echo "demo: window caption not found in app/Unit1.h" >&2; exit 1; }
mkdir -p "$XDG_CONFIG_HOME/quillet"
# First run only: later runs find what the window stored at its last close.
settings="$XDG_CONFIG_HOME/quillet/settings.ini"
[ -f "$settings" ] || printf '[%s]\nCom port=%s\n' "$caption" "$port" >"$settings"

if [ -z "$screenshot" ]; then
    echo "demo: device on port $port (selected); press Upload SW and pick sample.cry" >&2
    "$quillet"
    exit 0
fi

# Headless: the window uploads sample.cry to the device by itself.
QUILLET_DEMO_AUTOPLAY=sample.cry QUILLET_DEMO_PORT="$port" "$quillet" >window.log 2>&1 &
window_pid=$!
for _ in $(seq 1 600); do
    grep -q "upload ended" window.log && break
    kill -0 "$window_pid" 2>/dev/null || break
    sleep 0.1
done
if ! grep -q "upload ended: Finished." window.log; then
    echo "demo: the upload did not finish:" >&2
    cat window.log >&2
    exit 1
fi
sleep 0.5  # the last repaint
mkdir -p "$(dirname "$screenshot")"
# No window manager under Xvfb: the window sits at the top left of a black screen.
import -window root png:- | convert png:- -trim +repage "$screenshot"
echo "demo: $screenshot" >&2
