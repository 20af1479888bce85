#!/usr/bin/env bash
# Cross-builds the Windows programs with mingw-w64 into build-win and tests
# them under Wine, headless, in a throw-away Wine prefix:
#   - quillet-win-test.exe: the channel's timeout model on a linked port pair,
#     the port list, the port change monitor and the registry settings store;
#   - the registry types the store wrote, read back with `reg query`;
#   - quillet-win-test.exe also reads the programs' version records, icons and
#     manifests, as Explorer shows them;
#   - quillet-cli.exe: whole application and boot uploads into the device
#     simulator, and a missing port; file names a Windows user types (a
#     Cyrillic folder with a space, a path longer than 260 characters) for the
#     image, --log and --report, the port as a device path (\\.\COM5); the log
#     header quoted as cmd takes it back; --help in Windows' terms.
# Needs the simulator of the Linux build (build/sim/quillet-devsim), which
# scripts/test.sh builds first; builds it when it is missing.
# Prints "N passed, N failed" last; exits non-zero on any failure.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=${JOBS:-2}
build=$root/build-win
devsim=$root/build/sim/quillet-devsim

scripts/install-deps.sh windows || exit 1

step() { printf '== %s\n' "$*"; }

# The window too, when the Qt cross-built for mingw-w64 is there
# (scripts/wine-window-test.sh tests it).
. scripts/windows-qt.sh
. scripts/windows-sqlite.sh
step "cross-building into build-win${qt_mingw:+ (with the window)}"
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
    "${qt_cmake_args[@]}" "${sqlite_cmake_args[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null || exit 1
cmake --build "$build" -j"$jobs" || exit 1
mkdir -p "$build/host"
if [ ! -x "$build/host/pty-link" ] || [ tests/win/pty_link.cpp -nt "$build/host/pty-link" ]; then
    g++ -std=c++20 -O2 -Wall -Wextra -o "$build/host/pty-link" tests/win/pty_link.cpp -lutil ||
        exit 1
fi
if [ ! -x "$devsim" ]; then
    step "building the device simulator"
    cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null &&
        cmake --build build -j"$jobs" --target quillet-devsim || exit 1
fi

work=$(mktemp -d /tmp/quillet-wine.XXXXXX)
export WINEPREFIX=$work/prefix WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
helpers=()
cleanup() {
    timeout 20 wineserver -k >/dev/null 2>&1
    for pid in "${helpers[@]}"; do kill "$pid" 2>/dev/null; done
    wait 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Every Wine call: no input, a time limit, the output kept for a look on failure.
w() {
    local limit=$1
    shift
    timeout "$limit" wine "$@" </dev/null
}

passed=0
failed=0
skipped=0
pass() {
    passed=$((passed + 1))
    printf 'PASS %s\n' "$1"
}
fail() {
    failed=$((failed + 1))
    printf 'FAIL %s\n' "$1"
    [ -n "${2:-}" ] && [ -f "$2" ] && sed 's/^/    | /' "$2" | tail -40
}

# Starts a helper in a session of its own; waits for its first output line.
# Sets helper_pid and helper_line.
start_helper() {
    local out=$1
    shift
    setsid "$@" >"$out" 2>&1 </dev/null &
    helper_pid=$!
    helpers+=("$helper_pid")
    helper_line=
    for _ in $(seq 100); do
        helper_line=$(head -n1 "$out" 2>/dev/null)
        [ -n "$helper_line" ] && return 0
        sleep 0.05
    done
    return 1
}
stop_helper() {
    kill "$1" 2>/dev/null
    wait "$1" 2>/dev/null
}

step "Wine prefix in $work"
start=$SECONDS
timeout 180 wineboot -i </dev/null >"$work/wineboot.log" 2>&1 ||
    { fail "wineboot" "$work/wineboot.log"; echo "$passed passed, $failed failed"; exit 1; }
echo "   ready in $((SECONDS - start)) s"

# Ports: COM5 leads to a link that each upload points at a fresh simulator;
# COM6 and COM7 are the two ends of a linked pseudo-terminal pair.
start_helper "$work/pty-link.out" "$build/host/pty-link" ||
    { fail "pty-link" "$work/pty-link.out"; echo "$passed passed, $failed failed"; exit 1; }
read -r peer_pty port_pty <<<"$helper_line"
ln -sfn /dev/null "$work/com5"
w 30 reg add 'HKLM\Software\Wine\Ports' /v COM5 /d "$work/com5" /f >/dev/null &&
    w 30 reg add 'HKLM\Software\Wine\Ports' /v COM6 /d "$peer_pty" /f >/dev/null &&
    w 30 reg add 'HKLM\Software\Wine\Ports' /v COM7 /d "$port_pty" /f >/dev/null ||
    fail "mapping the ports"
# SERIALCOMM is rebuilt from the mapping only when the server starts again.
# The server is started here, on its own, so that what it prints on exit lands
# in no program's output.
timeout 20 wineserver -k >/dev/null 2>&1
timeout 20 wineserver -w >/dev/null 2>&1
wineserver -p >"$work/wineserver.log" 2>&1 </dev/null

step "quillet-win-test.exe"
log=$work/win-test.log
programs="Z:$build/cli/quillet-cli.exe"
[ -f "$build/app/quillet.exe" ] && programs+=";Z:$build/app/quillet.exe"
QUILLET_WIN_PORT=COM7 QUILLET_WIN_PEER=COM6 QUILLET_WIN_PROGRAMS=$programs \
    w 300 "$build/tests/quillet-win-test.exe" >"$log" 2>&1
rc=$?
tr -d '\r' <"$log" | grep -E '^\[ +(OK|FAILED|SKIPPED) +\] [A-Za-z]+\..* \([0-9]+ ms\)$' |
    sed -E 's/^\[ +OK +\]/PASS/; s/^\[ +FAILED +\]/FAIL/; s/^\[ +SKIPPED +\]/SKIP/'
gtest_passed=$(tr -d '\r' <"$log" | sed -nE 's/^\[  PASSED  \] ([0-9]+) tests?\./\1/p')
gtest_failed=$(tr -d '\r' <"$log" | sed -nE 's/^\[  FAILED  \] ([0-9]+) tests?, listed below:/\1/p')
gtest_skipped=$(tr -d '\r' <"$log" | sed -nE 's/^\[  SKIPPED \] ([0-9]+) tests?, listed below:/\1/p')
if [ -z "$gtest_passed" ]; then
    fail "quillet-win-test.exe ended without a summary (exit $rc)" "$log"
else
    passed=$((passed + gtest_passed))
    failed=$((failed + ${gtest_failed:-0}))
    skipped=$((skipped + ${gtest_skipped:-0}))
    if [ -n "$gtest_failed" ] || [ "$rc" -ne 0 ]; then
        tr -d '\r' <"$log" | grep -B2 -A8 'Failure' | sed 's/^/    | /' | sed -n 1,80p
    fi
fi

step "registry types of the stored settings"
w 30 reg query 'HKLM\SOFTWARE\Torvane\Quillet\Quillet win test' 2>&1 | tr -d '\r' \
    >"$work/reg-query.txt"
for want in 'Com port REG_SZ COM5' 'Baudrate REG_DWORD 0x2' 'Top REG_DWORD 0xffffffe0' \
    'Left REG_DWORD 0x4b0' 'Minimized REG_DWORD 0x0'; do
    if grep -qxF "$want" < <(sed -E 's/^ +//; s/ {2,}/ /g' "$work/reg-query.txt"); then
        pass "reg query: $want"
    else
        fail "reg query: $want" "$work/reg-query.txt"
    fi
done

# One whole upload by quillet-cli.exe into a fresh simulator, through COM5
# (or $upload_port when set).
#   upload NAME IMAGE BAUD SEGMENTS [cli options]
upload() {
    local name=$1 image=$2 baud=$3 segments=$4
    shift 4
    local sim_out=$work/$name-sim.out cli_out=$work/$name-cli.out
    if ! start_helper "$sim_out" "$devsim" --image "$image"; then
        fail "$name: simulator did not start" "$sim_out"
        return
    fi
    local sim=$helper_pid
    ln -sfn "$helper_line" "$work/com5"
    local t0=$SECONDS
    w 120 "$build/cli/quillet-cli.exe" --port "${upload_port:-COM5}" --baud "$baud" --file "Z:$image" "$@" \
        >"$cli_out" 2>&1
    local rc=$?
    local seen=
    for _ in $(seq 50); do
        seen=$(grep -m1 '^upload 1:' "$sim_out")
        [ -n "$seen" ] && break
        sleep 0.1
    done
    stop_helper "$sim"
    ln -sfn /dev/null "$work/com5"
    local last
    last=$(tr -d '\r' <"$cli_out" | grep -v '^$' | tail -n1)
    if [ "$rc" -eq 0 ] && [ "$last" = "Finished." ] &&
        [[ "$seen" == *"$segments segment(s)"*", equal to the image" ]]; then
        pass "$name ($((SECONDS - t0)) s): ${seen#upload 1: }"
    else
        { echo "exit $rc; simulator: ${seen:-no upload seen}"; cat "$cli_out"; } >"$cli_out.why"
        fail "$name" "$cli_out.why"
    fi
}

step "quillet-cli.exe against the simulator"
"$devsim" --make-image app "$work/app.cry" >/dev/null &&
    "$devsim" --make-image boot "$work/boot.cry" >/dev/null || fail "making the images"
upload "application upload at 921600" "$work/app.cry" 921600 1 --report "Z:$work/app.jsonl"
sum=$(sha256sum "$work/app.cry" | cut -c1-64)
if grep -q "\"result\":\"finished\".*\"image_sha256\":\"$sum\"" < <(tr -d '\r' <"$work/app.jsonl" 2>/dev/null); then
    pass "record of the application upload (--report)"
else
    fail "record of the application upload (--report)" "$work/app.jsonl"
fi
upload "boot upload at 4000000" "$work/boot.cry" 4000000 2 --yes
upload "application upload at 115200 (one-byte writes)" "$work/app.cry" 115200 1

# The station's records: every board above in %LOCALAPPDATA%\Quillet\records.sqlite,
# shown by --history.
if [ -n "$sqlite_mingw" ]; then
    w 60 "$build/cli/quillet-cli.exe" --history --format json >"$work/history.out" 2>&1
    rc=$?
    records=$(tr -d '\r' <"$work/history.out" | grep -c '"result":"finished"')
    db=$(ls "$WINEPREFIX"/drive_c/users/*/AppData/Local/Quillet/records.sqlite 2>/dev/null)
    first=$(tr -d '\r' <"$work/history.out" | sed -n 1p)
    if [ "$rc" -eq 0 ] && [ "$records" -eq 3 ] && [ -n "$db" ] &&
        [[ $first == *"\"image_sha256\":\"$sum\""* ]]; then
        pass "records of the three boards in %LOCALAPPDATA%\\Quillet (--history)"
    else
        fail "records of the three boards (exit $rc, $records records, file ${db:-missing})" \
            "$work/history.out"
    fi
    w 60 "$build/cli/quillet-cli.exe" --history --format csv --serial 305419896 \
        >"$work/history.csv" 2>&1
    header=$(tr -d '\r' <"$work/history.csv" | sed -n 1p)
    if [ "$(tr -d '\r' <"$work/history.csv" | grep -c ',305419896,')" -eq 3 ] &&
        [[ $header == id,station,operator,port,* ]]; then
        pass "history as CSV, filtered by serial number"
    else
        fail "history as CSV, filtered by serial number" "$work/history.csv"
    fi
else
    skipped=$((skipped + 1))
    printf 'SKIP %s\n' "records under Wine: no SQLite for mingw-w64 (scripts/build-sqlite-mingw.sh)"
fi

w 60 "$build/cli/quillet-cli.exe" --port COM99 --baud 921600 --file "Z:$work/app.cry" \
    >"$work/missing.out" 2>&1
rc=$?
if [ "$rc" -ne 0 ] && grep -qx 'Error:100' < <(tr -d '\r' <"$work/missing.out"); then
    pass "missing port ends with Error:100"
else
    fail "missing port ends with Error:100 (exit $rc)" "$work/missing.out"
fi

w 60 "$build/cli/quillet-cli.exe" --port COM5 --file "Z:$work/no-such.cry" >"$work/bad-image.out" 2>&1
rc=$?
if [ "$rc" -eq 2 ] && [ "$(tr -d '\r' <"$work/bad-image.out" | grep -c .)" -eq 1 ]; then
    pass "missing image refused before the port is opened (exit 2)"
else
    fail "missing image refused before the port is opened (exit $rc)" "$work/bad-image.out"
fi

step "quillet-cli.exe with the file names a Windows user types"
# The folder and file names are outside every ANSI code page; the --log name
# is given the Windows way, with backslashes.
named="$work/Прошивка 2026"
mkdir -p "$named" && cp "$work/app.cry" "$named/ü.cry"
win_log="Z:$(printf '%s' "$named/журнал.log" | tr / '\\')"
upload_port='\\.\COM5' upload "image, --log and --report in a Cyrillic folder, port \\\\.\\COM5" \
    "$named/ü.cry" 921600 1 --log "$win_log" --report "Z:$named/записи.jsonl"
if grep -q '"result":"finished"' < <(tr -d '\r' <"$named/записи.jsonl" 2>/dev/null); then
    pass "the record lands in the Cyrillic folder"
else
    fail "the record lands in the Cyrillic folder" "$named/записи.jsonl"
fi
# The header gives the command line as it would be typed into cmd again.
header=$(tr -d '\r' <"$named/журнал.log" 2>/dev/null | sed -n 1p)
if [[ "$header" == *" --log \"$win_log\" "* ]]; then
    pass "the log header quotes the Windows path as cmd does: --log \"$win_log\""
else
    printf '%s\n' "want: --log \"$win_log\"" "got:  $header" >"$work/header.why"
    fail "the log header quotes the Windows path as cmd does" "$work/header.why"
fi

# A path longer than the classic 260 characters.
long=$work
for i in 1 2 3 4 5; do long+=$(printf '/folder-%d-of-a-deep-tree-of-firmware-releases-by-year' "$i"); done
mkdir -p "$long" && cp "$work/app.cry" "$long/app.cry"
upload "image and --report at a path of ${#long} characters" "$long/app.cry" 921600 1 \
    --report "Z:$long/app.jsonl"
if grep -q '"result":"finished"' < <(tr -d '\r' <"$long/app.jsonl" 2>/dev/null); then
    pass "the record lands at the long path"
else
    fail "the record lands at the long path" "$long/app.jsonl"
fi

w 60 "$build/cli/quillet-cli.exe" --help >"$work/help.out" 2>&1
rc=$?
help=$(tr -d '\r' <"$work/help.out")
unwanted=$(grep -nE 'ttyUSB|SIGHUP|SIGTERM|SIGPIPE|XDG_RUNTIME_DIR|/tmp|/dev/|\\$' <<<"$help")
if [ "$rc" -eq 0 ] && [ -z "$unwanted" ] && grep -q 'quillet-cli --port COM3' <<<"$help" &&
    grep -q 'Ctrl-C' <<<"$help" && grep -q 'console window' <<<"$help"; then
    pass "--help speaks Windows: COM3, cmd examples, Ctrl-C and the console window"
else
    { echo "exit $rc; lines out of place:"; echo "$unwanted"; } >"$work/help.why"
    fail "--help speaks Windows" "$work/help.why"
fi

echo "$passed passed, $failed failed, $skipped skipped"
[ "$failed" -eq 0 ]
