#!/usr/bin/env bash
# The Wine prefix quillet-win-test.exe runs in, as a ctest fixture:
#   wine-ports.sh setup DIR TEMPLATE PTY-LINK   a copy of the booted template in
#       DIR/prefix; COM6 and COM7 the two ends of a linked pseudo-terminal pair
#       (PTY-LINK, kept running); the Wine server started and kept up.
#   wine-ports.sh cleanup DIR                   all of it stopped and removed.
set -uo pipefail
what=${1:?usage: wine-ports.sh setup|cleanup DIR [TEMPLATE PTY-LINK]}
dir=${2:?usage: wine-ports.sh setup|cleanup DIR [TEMPLATE PTY-LINK]}
export WINEPREFIX=$dir/prefix WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY

cleanup() {
    [ -d "$WINEPREFIX" ] && timeout 20 wineserver -k </dev/null >/dev/null 2>&1
    [ -s "$dir/pty-link.pid" ] && kill "$(cat "$dir/pty-link.pid")" 2>/dev/null
    rm -rf "$dir"
}
if [ "$what" = cleanup ]; then
    cleanup
    exit 0
fi

template=${3:?TEMPLATE missing}
link=${4:?PTY-LINK missing}
cleanup
mkdir -p "$dir" && cp -a "$template" "$WINEPREFIX" || exit 1
# The pair's relay in a session of its own; its first line names the two ends.
setsid "$link" >"$dir/pty-link.out" 2>&1 </dev/null &
echo $! >"$dir/pty-link.pid"
for _ in $(seq 100); do
    read -r peer port <"$dir/pty-link.out" 2>/dev/null && [ -n "${port:-}" ] && break
    sleep 0.05
done
[ -n "${port:-}" ] || { echo "pty-link printed no pair" >&2; exit 1; }
for mapping in "COM6 $peer" "COM7 $port"; do
    set -- $mapping
    timeout 30 wine reg add 'HKLM\Software\Wine\Ports' /v "$1" /d "$2" /f </dev/null >/dev/null ||
        { echo "mapping $1 failed" >&2; exit 1; }
done
# SERIALCOMM is rebuilt from the mapping only when the server starts again; it
# stays up for the tests, on its own, so that what it prints lands in no
# program's output.
timeout 20 wineserver -k </dev/null >/dev/null 2>&1
timeout 20 wineserver -w </dev/null >/dev/null 2>&1
setsid wineserver -p </dev/null >"$dir/wineserver.log" 2>&1
# Wine's first program starts the system's own (services, devices) for the
# session; started here, they hold none of a test's output open.
timeout 60 wine reg query 'HKLM\Software\Wine\Ports' </dev/null >>"$dir/wineserver.log" 2>&1
echo "COM6 = $peer, COM7 = $port in $WINEPREFIX"
