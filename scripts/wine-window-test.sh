#!/usr/bin/env bash
# The Windows window (quillet.exe, cross-built against the Qt for mingw-w64)
# tested under Wine as a user would see it: on a real X server (Xvfb) with a
# window manager (openbox) drawing its frame, in a fresh Wine prefix, with the
# device simulator behind COM5. Each start of the window checks something a
# user would:
#   A  caption and client size, a screenshot; the port list in natural
#      order, following a port added and removed with `reg add/delete`; a whole
#      application upload through the window (the system's file dialog typed
#      into: the bare name of an image in Documents, where the dialog starts;
#      the window runs in its own folder, as the Start menu starts it); the
#      speed chosen and the window moved by hand; closed with Alt+F4: the five
#      settings under HKLM with their registry types;
#   B  the next start applies them (port, speed, position: the window lands
#      where it was closed);
#   C  a whole boot upload through the window, the confirmation answered;
#   H  two uploads in a row of an image in a Cyrillic folder: the name typed
#      into the first dialog, the second dialog only confirmed with Enter (it
#      offers the last file in its folder); "Save log..." twice: the second
#      save dialog proposes the folder of the first;
#   D  stored "Minimized" starts it minimised, and it stays so when closed;
#   E  no SERIALCOMM at start (no port ever plugged in): the first port to
#      come is listed;
#   F  at 150 % display scaling, moved and closed: "Left" and "Top" are the
#      frame's outer corner in physical pixels (where Windows' own window
#      rectangle differs from Qt's frame, a NOTE line says so);
#   G  the next start at 150 % puts the frame there: it lands where it was closed;
#   I  a normal user: the machine-wide key cannot be written (a volatile maker's
#      key stands in for the missing rights); COM123, the first port, shows
#      whole in the list; the last port and a speed chosen, the window moved
#      and closed: the five values under HKCU;
#   J  the next start applies them.
# Then the installer (scripts/windows-package.sh): a silent install into
# another fresh prefix, its version and size in the Uninstall key, the
# installed window starts, the silent uninstall removes it; then its pages
# gone through as a user does, the window started from the Finish page.
#
# Without the Qt for mingw-w64 (../shared/qt-mingw) it says so in one line
# and ends successfully. Every Wine call has a time limit and no input.
# Prints "N passed, N failed, N notes" and the time the Wine part took; exits non-zero
# on any failure. WINDOW_SHOT=FILE also copies the screenshot to FILE.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=${JOBS:-2}
build=$root/build-win
stage=$build/stage
devsim=$root/build/sim/quillet-devsim

. scripts/windows-qt.sh
. scripts/windows-sqlite.sh
if [ -z "$qt_mingw" ]; then
    echo "wine-window-test: skipped: no Qt for mingw-w64 in $qt_dir, so the Windows window is not built"
    exit 0
fi
scripts/install-deps.sh windows || exit 1

step() { printf '== %s\n' "$*"; }
passed=0
failed=0
notes=0
pass() {
    passed=$((passed + 1))
    printf 'PASS %s\n' "$1"
}
fail() {
    failed=$((failed + 1))
    printf 'FAIL %s\n' "$1"
    [ -n "${2:-}" ] && [ -f "$2" ] && sed 's/^/    | /' "$2" | tail -30
}
check() {  # check NAME CONDITION-COMMAND... ; the log file in $why when set
    local name=$1
    shift
    if "$@"; then pass "$name"; else fail "$name" "${why:-}"; fi
}

step "cross-building quillet.exe and laying it out in build-win/stage"
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
    "${qt_cmake_args[@]}" "${sqlite_cmake_args[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null || exit 1
cmake --build "$build" -j"$jobs" --target quillet quillet-cli quillet-serialcomm \
    quillet-volatile-key || exit 1
rm -rf "$stage"
cmake --install "$build" --prefix "$stage" >/dev/null || exit 1
if [ ! -x "$devsim" ]; then
    step "building the device simulator"
    cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null &&
        cmake --build build -j"$jobs" --target quillet-devsim || exit 1
fi
caption="$(sed -n 's/.*kCaption = "\(.*\)";.*/\1/p' app/Unit1.h)"
settings_key="HKLM\\SOFTWARE\\Torvane\\Quillet\\$caption"
serialcomm='HKLM\HARDWARE\DEVICEMAP\SERIALCOMM'

wine_start=$SECONDS
work=$(mktemp -d "$build/wine-window.XXXXXX")
export WINEPREFIX=$work/prefix WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset WAYLAND_DISPLAY
pids=()
cleanup() {
    [ -n "${WINEPREFIX:-}" ] && timeout 20 wineserver -k >/dev/null 2>&1
    local p
    for ((p = ${#pids[@]} - 1; p >= 0; p--)); do kill "${pids[p]}" 2>/dev/null; done
    wait 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Every Wine call: no input, a time limit.
w() {
    local limit=$1
    shift
    timeout "$limit" wine "$@" </dev/null
}
# xdotool with a time limit (an activation that never comes must not hang).
xdo() { timeout 10 xdotool "$@"; }
# Polls COMMAND... every 0.1 s for up to LIMIT seconds.
wait_for() {
    local limit=$1
    shift
    local end=$((SECONDS + limit))
    while ! "$@"; do
        [ "$SECONDS" -ge "$end" ] && return 1
        sleep 0.1
    done
}

step "X server, window manager and Wine prefix in $work"
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -dpi 96 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
exec 3>&-
wait_for 20 test -s "$work/display" || { fail "Xvfb" "$work/xvfb.log"; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"
openbox >"$work/openbox.log" 2>&1 </dev/null &
pids+=($!)
wait_for 20 sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep "window id" >/dev/null' ||
    { fail "openbox" "$work/openbox.log"; exit 1; }
# The letters of the Cyrillic file names typed below, on keys of their own
# (xdotool's own stand-in key is changed back before Wine reads it at times,
# and letters go missing); keys Wine takes for characters.
xmodmap -e 'keycode 93 = Cyrillic_er Cyrillic_PE' -e 'keycode 97 = Cyrillic_o Cyrillic_sha' \
    -e 'keycode 103 = Cyrillic_i Cyrillic_ve' -e 'keycode 120 = Cyrillic_ka Cyrillic_a' \
    -e 'keycode 132 = udiaeresis Udiaeresis' || fail "xmodmap"
t=$SECONDS
w 180 wineboot -i >"$work/wineboot.log" 2>&1 || { fail "wineboot" "$work/wineboot.log"; exit 1; }
echo "   prefix ready in $((SECONDS - t)) s"
# The fonts a Windows user has (Tahoma, the window's font, and the others of
# Debian's fonts-wine) where Windows keeps them: this Wine does not load them
# from its own data folder, and the window would show a serif stand-in.
windows_fonts() {
    cp /usr/share/wine/fonts/*.ttf "$WINEPREFIX/drive_c/windows/Fonts/" ||
        fail "Windows' fonts into the prefix"
}
windows_fonts

# COM5 leads to a link that each upload points at a fresh simulator.
ln -sfn /dev/null "$work/com5"
w 30 reg add 'HKLM\Software\Wine\Ports' /v COM5 /d "$work/com5" /f >/dev/null 2>&1 ||
    fail "mapping COM5"
# SERIALCOMM is rebuilt from the mapping when the server starts again.
timeout 20 wineserver -k >/dev/null 2>&1
timeout 20 wineserver -w >/dev/null 2>&1
wineserver -p >"$work/wineserver.log" 2>&1 </dev/null

"$devsim" --make-image app "$work/app.cry" >/dev/null &&
    "$devsim" --make-image boot "$work/boot.cry" >/dev/null || fail "making the images"
# The user's Documents folder: a folder of the prefix, as on Windows (Wine
# links it to $HOME when there is no XDG documents folder), with the images.
documents=$WINEPREFIX/drive_c/users/$(id -un)/Documents
named="Прошивка"
{ rm -f "$documents" 2>/dev/null || true; } &&
    mkdir -p "$documents/$named" && cp "$work/app.cry" "$work/boot.cry" "$documents/" &&
    cp "$work/app.cry" "$documents/$named/ü.cry" || fail "the images in Documents"

# The data of SERIALCOMM's values in the order the registry lists them.
# SERIALCOMM's ports as the window lists them: in natural order (COM9 before COM10).
serialcomm_ports() {
    w 30 reg query "$serialcomm" 2>/dev/null | tr -d '\r' |
        sed -nE 's/^ +[^ ].* +REG_(EXPAND_)?SZ +(.*)$/\2/p' | sort -V | paste -sd, -
}
# `reg query` of the settings as "name type data" lines.
settings_values() {
    w 30 reg query "$settings_key" 2>/dev/null | tr -d '\r' | sed -nE 's/^ {4}//; s/ {2,}/ /gp'
}

# The window: start_window NAME [VAR=value...]. Sets win_out (its standard
# output, where QUILLET_TEST_REPORT=1 puts a "state:" line at every change)
# and win_pid. The window runs in its own folder, as the Start menu entry
# starts it; the images are in Documents.
start_window() {
    local name=$1
    shift
    win_out=$work/$name.out
    (cd "$stage" && exec env QUILLET_TEST_REPORT=1 "$@" timeout 180 wine "$stage/quillet.exe" \
        </dev/null >"$win_out" 2>&1) &
    win_pid=$!
    pids+=("$win_pid")
}
state() { grep -a '^state:' "$win_out" 2>/dev/null | tr -d '\r' | tail -n1; }
state_matches() { [[ "$(state)" =~ $1 ]]; }
field() { state | sed -nE "s/.* $1=([^ ]*).*/\1/p"; }  # field frame: "157,90"
# The frame's top left in physical pixels as the window has it: Qt's frame
# corner times Qt's device pixel ratio (one screen, its corner at 0,0).
physical_frame() {
    local frame dpr
    frame=$(field frame)
    dpr=$(field dpr)
    awk -v f="$frame" -v d="${dpr:-1}" 'BEGIN {
        split(f, c, ","); printf "%d,%d\n", int(c[1] * d + 0.5), int(c[2] * d + 0.5) }'
}
# Windows' own idea of the window's top left (GetWindowRect), which other
# programs see; told, not judged, where it differs from Qt's frame corner.
compare_native() {  # compare_native NAME STORED
    local native
    native=$(field native)
    [ -z "$native" ] || [ "$native" = "$2" ] && return 0
    notes=$((notes + 1))
    printf 'NOTE %s: Windows has the window'"'"'s top left at %s (GetWindowRect), the stored corner is %s\n' \
        "$1" "$native" "$2"
}
ms() { date +%s%3N; }
# The window shows PATTERN, and did so within a second of the change ($took ms
# after `reg` returned; Wine's reg itself takes longer than that to start).
within_a_second() { state_matches "$1" && [ "$took" -lt 1000 ]; }
# The window's X id (the client area, framed by openbox), once it is mapped.
find_window() {
    win_id=$(xdo search --onlyvisible --name "^$(printf '%s' "$1" | sed 's/[.]/\\./g')\$" \
        2>/dev/null | sed -n 1p)
    [ -n "$win_id" ]
}
geometry() {  # geometry ID: "x y width height" of the client area on the screen
    xwininfo -id "$1" 2>/dev/null | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4}
        /Width:/ {w=$2} /Height:/ {h=$2} END {print x, y, w, h}'
}
close_window() {  # as a user: Alt+F4 on the active window, openbox passes it on
    xdo windowactivate --sync "$1" >/dev/null 2>&1
    xdo key --clearmodifiers alt+F4
}
ended() { ! kill -0 "$win_pid" 2>/dev/null; }
moved() { [ "$(geometry "$main" | cut -d' ' -f1)" != "$x" ]; }  # from $x
# The system's file dialog: the name typed in (nothing: the offered name
# kept), Enter pressed. answer_file_dialog NAME [TITLE]
answer_file_dialog() {
    local dialog
    wait_for 60 find_window "${2:-Select Update File}" || return 1
    dialog=$win_id
    xdo windowactivate --sync "$dialog" >/dev/null 2>&1
    if [ -n "$1" ]; then
        xdo key --clearmodifiers ctrl+a
        xdo type --delay 30 "$1"
    fi
    xdo key --clearmodifiers Return
}
# A simulator behind COM5: start_device IMAGE. Sets sim_out, sim_pid.
start_device() {
    sim_out=$work/sim-$(basename "$1").out
    : >"$sim_out"  # the last simulator's line is not this one's
    setsid "$devsim" --image "$1" >"$sim_out" 2>&1 </dev/null &
    sim_pid=$!
    pids+=("$sim_pid")
    wait_for 10 test -s "$sim_out" || return 1
    ln -sfn "$(head -n1 "$sim_out")" "$work/com5"
}
stop_device() {
    kill "$sim_pid" 2>/dev/null
    wait "$sim_pid" 2>/dev/null
    ln -sfn /dev/null "$work/com5"
}
device_saw() { grep -q "^upload 1: $1 segment(s).*, equal to the image$" "$sim_out"; }
upload_ended() { grep -aq '^upload ended:' "$win_out"; }
# The window's own count of ended uploads and the last one's code (0: finished).
uploads_ended() { state_matches " uploads=$1 "; }
uploads_finished() { state_matches " uploads=$1 error=0\$"; }
upload_finished() { tr -d '\r' <"$win_out" | grep -qx 'upload ended: Finished.'; }

# ---------------------------------------------------------------- A
step "A: first start, application upload, port list, settings written"
start_device "$work/app.cry" || fail "simulator for the application upload" "$sim_out"
t=$SECONDS
start_window A QUILLET_DEMO_AUTOPLAY=app.cry QUILLET_DEMO_PORT=COM5
if wait_for 90 find_window "$caption"; then
    main=$win_id
    pass "A: the window shows with its caption ($((SECONDS - t)) s to start)"
    read -r x y width height <<<"$(geometry "$main")"
    check "A: client area 380 x 270 (got $width x $height)" test "$width x $height" = "380 x 270"
    check "A: framed by the window manager" \
        sh -c "xprop -id $main _NET_FRAME_EXTENTS | grep '= [0-9]' >/dev/null"
    why=$win_out
    check "A: the system's file dialog opens; the bare name app.cry typed (it is in Documents)" \
        answer_file_dialog app.cry
    wait_for 120 upload_ended
    wait_for 5 device_saw 1
    if upload_finished && device_saw 1; then
        pass "A: application upload through the window: $(sed -n 's/^upload 1: //p' "$sim_out")"
    else
        { echo "simulator:"; cat "$sim_out"; echo "window:"; cat "$win_out"; } >"$work/A.why"
        fail "A: application upload through the window" "$work/A.why"
    fi
    stop_device
    sleep 0.5  # the last repaint
    read -r x y width height <<<"$(geometry "$main")"
    extents=$(xprop -id "$main" _NET_FRAME_EXTENTS | sed -nE 's/.*= ([0-9]+), ([0-9]+), ([0-9]+), ([0-9]+)/\1 \2 \3 \4/p')
    read -r left right top bottom <<<"${extents:-0 0 0 0}"
    import -window root -crop "$((width + left + right))x$((height + top + bottom))+$((x - left))+$((y - top))" \
        +repage "$work/window.png" 2>/dev/null && cp "$work/window.png" "$build/window-wine.png" &&
        pass "A: screenshot build-win/window-wine.png" || fail "A: screenshot"
    [ -n "${WINDOW_SHOT:-}" ] && cp "$work/window.png" "$WINDOW_SHOT"

    # The port list: SERIALCOMM's data in natural order, the chosen port kept.
    listed=$(serialcomm_ports)
    check "A: the port list is SERIALCOMM's, in natural order ($listed), COM5 chosen" \
        state_matches "ports=$listed port=COM5 "
    t0=$(ms)
    w 30 reg add "$serialcomm" /v '\Device\QuilletTest' /d COM9 /f >/dev/null 2>&1
    t=$(ms)
    wait_for 5 state_matches "ports=[^ ]*COM9"
    took=$(($(ms) - t))
    listed=$(serialcomm_ports)
    check "A: an added port listed $took ms after reg returned ($((t - t0)) ms in reg), in natural order ($listed), COM5 kept" \
        within_a_second "ports=$listed port=COM5 "
    t0=$(ms)
    w 30 reg delete "$serialcomm" /v '\Device\QuilletTest' /f >/dev/null 2>&1
    t=$(ms)
    wait_for 5 sh -c "! grep -a '^state:' '$win_out' | tail -n1 | grep COM9 >/dev/null"
    took=$(($(ms) - t))
    listed=$(serialcomm_ports)
    check "A: a removed port gone $took ms after reg returned ($((t - t0)) ms in reg; $listed), COM5 kept" \
        within_a_second "ports=$listed port=COM5 "

    # The chosen port gone for a moment (an adapter re-plugged): it stays
    # chosen, shown absent, and is taken back when it returns.
    com5_value=$(w 30 reg query "$serialcomm" 2>/dev/null | tr -d '\r' |
        sed -nE 's/^ +([^ ].*[^ ]) +REG_(EXPAND_)?SZ +COM5$/\1/p' | sed -n 1p)
    w 30 reg delete "$serialcomm" /v "$com5_value" /f >/dev/null 2>&1
    check "A: the chosen COM5 unplugged: still chosen, shown absent" \
        wait_for 5 state_matches "ports=COM1,COM5 port=COM5 .* absent=1"
    w 30 reg add "$serialcomm" /v "$com5_value" /d COM5 /f >/dev/null 2>&1
    wait_for 5 sh -c "! grep -a '^state:' '$win_out' | tail -n1 | grep absent=1 >/dev/null"
    check "A: COM5 plugged in again: taken back" state_matches "ports=COM1,COM5 port=COM5 "
    check "A: COM5 no longer absent" sh -c "! grep -a '^state:' '$win_out' | tail -n1 | grep absent=1 >/dev/null"

    # The speed chosen with the mouse and the keyboard, the window moved.
    read -r x y width height <<<"$(geometry "$main")"
    xdo windowactivate --sync "$main" >/dev/null 2>&1
    xdo mousemove "$((x + 272))" "$((y + 248))" click 1
    sleep 0.5
    xdo key Up Return
    check "A: speed 921600 chosen" wait_for 5 state_matches "speed=921600 "
    xdo windowmove "$main" 157 113
    wait_for 5 moved
    sleep 0.5  # Wine and the window take the move over
    read -r closed_x closed_y width height <<<"$(geometry "$main")"
    closed_frame=$(physical_frame)
    compare_native A "$closed_frame"
    close_window "$main"
    why=$win_out
    check "A: Alt+F4 closes the window" wait_for 30 ended
    settings_values >"$work/A-settings.txt"
    why=$work/A-settings.txt
    for want in 'Com port REG_SZ COM5' 'Baudrate REG_DWORD 0x2' \
        "Left REG_DWORD $(printf '0x%x' "$((${closed_frame%,*} & 0xffffffff))")" \
        "Top REG_DWORD $(printf '0x%x' "$((${closed_frame#*,} & 0xffffffff))")" \
        'Minimized REG_DWORD 0x0'; do
        check "A: stored $want" grep -qxF "$want" "$work/A-settings.txt"
    done
    unset why
else
    fail "A: no window with the caption \"$caption\"" "$win_out"
    stop_device
    main=
fi

# ---------------------------------------------------------------- B
step "B: the next start applies the stored settings"
start_window B
if [ -n "$main" ] && wait_for 90 find_window "$caption"; then
    main=$win_id
    wait_for 5 state_matches "port=COM5 speed=921600 "
    why=$win_out
    check "B: port COM5 and speed 921600 applied ($(state))" state_matches "port=COM5 speed=921600 "
    check "B: the stored position applied (frame at $closed_frame)" test "$(physical_frame)" = "$closed_frame"
    read -r x y width height <<<"$(geometry "$main")"
    check "B: the window lands where it was closed ($x,$y; closed at $closed_x,$closed_y)" \
        test "$x,$y" = "$closed_x,$closed_y"
    close_window "$main"
    check "B: closed" wait_for 30 ended
    unset why
else
    fail "B: the window did not start" "$win_out"
fi

# ---------------------------------------------------------------- C
step "C: boot upload through the window"
start_device "$work/boot.cry" || fail "simulator for the boot upload" "$sim_out"
start_window C QUILLET_DEMO_AUTOPLAY=boot.cry QUILLET_DEMO_PORT=COM5
if wait_for 90 find_window "$caption"; then
    main=$win_id
    why=$win_out
    check "C: the system's file dialog opens" answer_file_dialog boot.cry
    if wait_for 60 find_window "Confirm"; then
        xdo windowactivate --sync "$win_id" >/dev/null 2>&1
        xdo key Return  # Yes is the default
        pass "C: the boot upgrade confirmation asked and answered"
    else
        fail "C: no boot upgrade confirmation" "$win_out"
    fi
    wait_for 120 upload_ended
    wait_for 5 device_saw 2
    if upload_finished && device_saw 2; then
        pass "C: boot upload through the window: $(sed -n 's/^upload 1: //p' "$sim_out")"
    else
        { echo "simulator:"; cat "$sim_out"; echo "window:"; cat "$win_out"; } >"$work/C.why"
        fail "C: boot upload through the window" "$work/C.why"
    fi
    close_window "$main"
    check "C: closed" wait_for 30 ended
    unset why
else
    fail "C: the window did not start" "$win_out"
fi
stop_device

# ---------------------------------------------------------------- H
# As a user does it: the button clicked, the name typed, the second time the
# dialog's offer taken; the log's menu opened with the right mouse button.
click_upload() {
    local cx cy cw ch
    read -r cx cy cw ch <<<"$(geometry "$main")"
    xdo windowactivate --sync "$main" >/dev/null 2>&1
    xdo mousemove "$((cx + 45))" "$((cy + 250))" click 1  # Upload SW
}
save_log_as() {  # save_log_as NAME: "Save log..." from the log's menu, NAME typed
    local cx cy cw ch
    read -r cx cy cw ch <<<"$(geometry "$main")"
    xdo windowactivate --sync "$main" >/dev/null 2>&1
    xdo mousemove "$((cx + 190))" "$((cy + 100))" click 3
    sleep 0.5  # the menu shows
    xdo key Up Up Return  # the entry before its last ("About Quillet")
    answer_file_dialog "$1" "Save Log"
}
step "H: two uploads in a row of an image in a Cyrillic folder; the log saved twice"
start_device "$documents/$named/ü.cry" || fail "simulator for H" "$sim_out"
start_window H
why=$win_out
if wait_for 90 find_window "$caption" && wait_for 10 state_matches "port=COM5 "; then
    main=$win_id
    click_upload
    check "H: first upload: $named\\ü.cry typed into the dialog" answer_file_dialog "$named\\ü.cry"
    wait_for 120 uploads_ended 1
    wait_for 5 device_saw 1
    if uploads_finished 1 && device_saw 1; then
        pass "H: first upload from the Cyrillic folder: $(sed -n 's/^upload 1: //p' "$sim_out")"
    else
        { echo "simulator:"; cat "$sim_out"; echo "window:"; cat "$win_out"; } >"$work/H1.why"
        fail "H: first upload from the Cyrillic folder" "$work/H1.why"
    fi
    stop_device
    start_device "$documents/$named/ü.cry" || fail "second simulator for H" "$sim_out"
    click_upload
    check "H: second upload: the dialog's offer taken with Enter" answer_file_dialog ""
    wait_for 120 uploads_ended 2
    wait_for 5 device_saw 1
    if uploads_finished 2 && device_saw 1; then
        pass "H: second upload of the same file: $(sed -n 's/^upload 1: //p' "$sim_out")"
    else
        { echo "simulator:"; cat "$sim_out"; echo "window:"; cat "$win_out"; } >"$work/H2.why"
        fail "H: second upload of the same file" "$work/H2.why"
    fi
    stop_device

    save_log_as "$named\\first-log.txt"
    check "H: the log saved from Documents into $named\\first-log.txt" \
        wait_for 10 grep -q '^Finished\.' "$documents/$named/first-log.txt"
    save_log_as "second-log.txt"
    check "H: the second save dialog starts in the folder of the first" \
        wait_for 10 test -s "$documents/$named/second-log.txt"
    close_window "$main"
    check "H: closed" wait_for 30 ended
else
    fail "H: the window did not start with COM5 chosen" "$win_out"
    stop_device
fi
unset why

# ---------------------------------------------------------------- D
step "D: stored \"Minimized\" starts the window minimised"
w 30 reg add "$settings_key" /v Minimized /t REG_DWORD /d 1 /f >/dev/null 2>&1
start_window D QUILLET_QUIT_AFTER_MS=6000
why=$win_out
check "D: the window reports itself minimised" wait_for 90 state_matches " minimized=1 "
iconic() {
    local id
    for id in $(xdo search --name "^$(printf '%s' "$caption" | sed 's/[.]/\\./g')\$" 2>/dev/null); do
        [[ $(xprop -id "$id" WM_STATE 2>/dev/null) == *'window state: Iconic'* ]] && return 0
    done
    return 1
}
check "D: the window manager holds it iconified" wait_for 10 iconic
check "D: closed" wait_for 60 ended
settings_values >"$work/D-settings.txt"
why=$work/D-settings.txt
check "D: closed while minimised by the settings, it stays so: Minimized REG_DWORD 0x1" \
    grep -qxF 'Minimized REG_DWORD 0x1' "$work/D-settings.txt"
w 30 reg add "$settings_key" /v Minimized /t REG_DWORD /d 0 /f >/dev/null 2>&1
unset why

# ---------------------------------------------------------------- E
step "E: no SERIALCOMM at start; the first port plugged in is listed"
w 30 reg delete "$serialcomm" /f >/dev/null 2>&1
start_window E
why=$win_out
if wait_for 90 find_window "$caption" && wait_for 10 state_matches "ports= port= "; then
    pass "E: an empty port list without SERIALCOMM"
    # As the system does it: `reg add` cannot make the volatile key.
    w 30 "$build/tests/quillet-serialcomm.exe" '\Device\QuilletUsb0' COM5
    t=$(ms)
    wait_for 5 state_matches "ports=COM5 port=COM5 "
    took=$(($(ms) - t))
    check "E: the first port listed and chosen in $took ms" within_a_second "ports=COM5 port=COM5 "
    close_window "$win_id"
    wait_for 30 ended
else
    fail "E: the window without SERIALCOMM" "$win_out"
fi
unset why
timeout 20 wineserver -k >/dev/null 2>&1

# ---------------------------------------------------------------- F, G
# At 150 % display scaling Qt works in device-independent pixels; "Left" and
# "Top" stay the frame's outer corner in physical pixels, as Windows has it.
step "F, G: at 150 % scaling the position round trip in physical pixels"
w 30 reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 144 /f >/dev/null 2>&1
start_window F
why=$win_out
if wait_for 90 find_window "$caption" && wait_for 10 state_matches " native="; then
    main=$win_id
    read -r x y width height <<<"$(geometry "$main")"
    check "F: client area scaled to 570 x 405 (got $width x $height)" test "$width x $height" = "570 x 405"
    xdo windowmove "$main" 301 203
    wait_for 5 moved
    sleep 0.5
    read -r closed_x closed_y width height <<<"$(geometry "$main")"
    closed_frame=$(physical_frame)
    compare_native F "$closed_frame"
    close_window "$main"
    wait_for 30 ended
    settings_values >"$work/F-settings.txt"
    stored="$(sed -nE 's/^Left REG_DWORD (0x[0-9a-f]+)$/\1/p' "$work/F-settings.txt"),$(sed -nE 's/^Top REG_DWORD (0x[0-9a-f]+)$/\1/p' "$work/F-settings.txt")"
    stored="$((${stored%,*})),$((${stored#*,}))"
    why=$work/F-settings.txt
    check "F: stored Left,Top $stored = the frame's corner in physical pixels at closing $closed_frame" \
        test "$stored" = "$closed_frame"
    start_window G
    why=$win_out
    if wait_for 90 find_window "$caption" && wait_for 10 state_matches " native="; then
        main=$win_id
        sleep 0.5
        check "G: the next start puts the frame's corner at $stored (got $(physical_frame))" \
            test "$(physical_frame)" = "$stored"
        read -r x y width height <<<"$(geometry "$main")"
        check "G: the window lands where it was closed ($x,$y; closed at $closed_x,$closed_y)" \
            test "$x,$y" = "$closed_x,$closed_y"
        close_window "$main"
        wait_for 30 ended
    else
        fail "G: the window did not start at 150 %"
    fi
else
    fail "F: the window did not start at 150 %"
fi
unset why
timeout 20 wineserver -k >/dev/null 2>&1

# ---------------------------------------------------------------- I, J
# Under Wine every program may write under HKLM; a volatile key takes only
# volatile children, so below a volatile maker's key no lasting key can be
# made: the window is in a normal user's place on Windows.
step "I, J: a normal user: the machine-wide key cannot be written"
user_key="HKCU\\SOFTWARE\\Torvane\\Quillet\\$caption"
# The volatile key lives as long as the server: it is kept running.
wineserver -p >"$work/wineserver-ij.log" 2>&1 </dev/null
w 30 reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 96 /f >/dev/null 2>&1
w 30 reg delete 'HKLM\SOFTWARE\Torvane' /f >/dev/null 2>&1
w 30 reg delete 'HKCU\SOFTWARE\Torvane' /f >/dev/null 2>&1
w 30 "$build/tests/quillet-volatile-key.exe" 'SOFTWARE\Torvane' >"$work/volatile.out" 2>&1 ||
    fail "I: making the volatile maker's key" "$work/volatile.out"
if w 30 reg add "$settings_key" /v Probe /d x /f >/dev/null 2>&1; then
    fail "I: the machine-wide key can still be made: no stand-in for a normal user"
fi
w 30 reg add "$serialcomm" /v '\Device\QuilletWide' /d COM123 /f >/dev/null 2>&1
start_window I
why=$win_out
if wait_for 90 find_window "$caption" && wait_for 10 state_matches "ports=[^ ]*COM123"; then
    main=$win_id
    check "I: COM123 listed last, in natural order ($(state))" \
        wait_for 5 state_matches "ports=COM1,COM5,COM123 "
    last_port=$(state | sed -nE 's/.* ports=[^ ]*,([^, ]+) .*/\1/p')
    read -r x y width height <<<"$(geometry "$main")"
    xdo windowactivate --sync "$main" >/dev/null 2>&1
    xdo mousemove "$((x + 355))" "$((y + 248))" click 1  # the port list
    sleep 0.5
    xdo key End Return
    check "I: the last port, ${last_port:-?}, chosen and shown whole in the list" \
        wait_for 5 state_matches "port=${last_port:-?} .* whole=1 "
    xdo mousemove "$((x + 272))" "$((y + 248))" click 1  # the speed list
    sleep 0.5
    xdo key Up Return
    check "I: speed 921600 chosen" wait_for 5 state_matches "speed=921600 "
    xdo windowmove "$main" 211 137
    wait_for 5 moved
    sleep 0.5  # Wine and the window take the move over
    read -r closed_x closed_y width height <<<"$(geometry "$main")"
    closed_frame=$(physical_frame)
    close_window "$main"
    check "I: closed" wait_for 30 ended
    w 30 reg query "$user_key" 2>/dev/null | tr -d '\r' | sed -nE 's/^ {4}//; s/ {2,}/ /gp' \
        >"$work/I-settings.txt"
    why=$work/I-settings.txt
    for want in "Com port REG_SZ $last_port" 'Baudrate REG_DWORD 0x2' \
        "Left REG_DWORD $(printf '0x%x' "$((${closed_frame%,*} & 0xffffffff))")" \
        "Top REG_DWORD $(printf '0x%x' "$((${closed_frame#*,} & 0xffffffff))")" \
        'Minimized REG_DWORD 0x0'; do
        check "I: stored per user: $want" grep -qxF "$want" "$work/I-settings.txt"
    done
    check "I: nothing under the machine-wide key" \
        sh -c '! timeout 30 wine reg query "$1" </dev/null >/dev/null 2>&1' _ "$settings_key"

    start_window J
    why=$win_out
    if wait_for 90 find_window "$caption"; then
        main=$win_id
        wait_for 5 state_matches "port=$last_port speed=921600 "
        check "J: port $last_port and speed 921600 applied from the user's key ($(state))" \
            state_matches "port=$last_port speed=921600 "
        check "J: the stored position applied (frame at $closed_frame)" \
            test "$(physical_frame)" = "$closed_frame"
        close_window "$main"
        check "J: closed" wait_for 30 ended
    else
        fail "J: the window did not start" "$win_out"
    fi
else
    fail "I: the window did not start with COM123 listed" "$win_out"
fi
unset why
timeout 20 wineserver -k >/dev/null 2>&1

# ---------------------------------------------------------------- installer
step "installer: silent install, start, silent uninstall in a fresh prefix"
if scripts/windows-package.sh >"$work/package.log" 2>&1; then
    pass "installer and portable zip built ($(du -h out/quillet-setup.exe | cut -f1), $(du -h out/quillet-win64.zip | cut -f1))"
    export WINEPREFIX=$work/prefix-install
    t=$SECONDS
    w 180 wineboot -i >"$work/wineboot2.log" 2>&1 || fail "wineboot (installer)" "$work/wineboot2.log"
    windows_fonts
    echo "   prefix ready in $((SECONDS - t)) s"
    cp out/quillet-setup.exe "$work/"
    w 120 "$work/quillet-setup.exe" /S >"$work/install.log" 2>&1
    rc=$?
    installed=$WINEPREFIX/drive_c/Program\ Files/Quillet
    menu=$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start\ Menu/Programs/Quillet
    check "installer: /S exits 0 (got $rc) and installs quillet.exe" test -f "$installed/quillet.exe"
    check "installer: Qt DLLs, platform plugin, runtime DLLs, quillet-cli.exe, licence texts" \
        sh -c 'cd "$1" && test -f Qt6Widgets.dll -a -f platforms/qwindows.dll -a -f libstdc++-6.dll \
            -a -f quillet-cli.exe -a -f licenses/qt/LGPL-3.0-only.txt -a -f uninstall.exe' _ "$installed"
    check "installer: a Start menu entry" test -f "$menu/Quillet.lnk"
    version=$(sed -n 's/^project(Quillet VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
    w 30 reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Quillet' 2>/dev/null |
        tr -d '\r' | sed -nE 's/^ {4}//; s/ {2,}/ /gp' >"$work/uninstall-key.txt"
    why=$work/uninstall-key.txt
    check "installer: Apps & features shows version $version" \
        grep -qxF "DisplayVersion REG_SZ $version" "$work/uninstall-key.txt"
    size=$(sed -nE 's/^EstimatedSize REG_DWORD (0x[0-9a-f]+)$/\1/p' "$work/uninstall-key.txt")
    installed_kib=$(du -sk "$installed" | cut -f1)
    check "installer: and the size, ${size:+$((size)) KiB} (the folder: $installed_kib KiB)" \
        test -n "$size" -a "$((${size:-0} * 10))" -ge "$((installed_kib * 9))" \
        -a "$((${size:-0} * 10))" -le "$((installed_kib * 11))"
    unset why
    win_out=$work/installed.out
    (cd "$work" && exec env QUILLET_TEST_REPORT=1 timeout 120 wine "C:\\Program Files\\Quillet\\quillet.exe" \
        </dev/null >"$win_out" 2>&1) &
    win_pid=$!
    pids+=("$win_pid")
    why=$win_out
    if wait_for 90 find_window "$caption"; then
        pass "installer: the installed window starts"
        # Closed once it is up (its first state line): an Alt+F4 that comes
        # while Wine still sets the window up can be lost.
        wait_for 30 state_matches " native="
        close_window "$win_id"
        check "installer: the installed window closes" wait_for 30 ended
    else
        fail "installer: the installed window did not start"
    fi
    unset why
    w 120 "$installed/uninstall.exe" /S >"$work/uninstall.log" 2>&1
    # The uninstaller copies itself away and returns at once: wait for its copy.
    timeout 60 wineserver -w >/dev/null 2>&1
    check "installer: /S uninstall removes the program and the menu entry" \
        sh -c '! test -e "$1" && ! test -e "$2"' _ "$installed" "$menu"

    # As a user installs: the pages' default buttons (I Agree, Install,
    # Finish with "Start Quillet" ticked); the window starts from the last page.
    (cd "$work" && exec timeout 300 wine "$work/quillet-setup.exe" </dev/null \
        >"$work/setup-pages.log" 2>&1) &
    pids+=($!)
    find_setup() {  # NSIS ends its caption with a space
        setup=$(xdo search --onlyvisible --name "^Quillet ${version//./\\.} Setup ?\$" 2>/dev/null |
            sed -n 1p)
        [ -n "$setup" ]
    }
    if wait_for 60 find_setup; then
        pass "installer pages: the version in the caption (Quillet $version Setup)"
        xdo windowactivate --sync "$setup" >/dev/null 2>&1
        xdo key --clearmodifiers Return  # I Agree
        sleep 2                          # the folder page comes
        xdo windowactivate --sync "$setup" >/dev/null 2>&1
        xdo key --clearmodifiers Return  # Install
        check "installer pages: installed" wait_for 120 test -f "$installed/uninstall.exe"
        sleep 2  # the Finish page comes
        xdo windowactivate --sync "$setup" >/dev/null 2>&1
        xdo key --clearmodifiers Return  # Finish, "Start Quillet" ticked
        if wait_for 60 find_window "$caption"; then
            pass "installer pages: the Finish page starts the window (through Explorer)"
            close_window "$win_id"
        else
            fail "installer pages: no window from the Finish page" "$work/setup-pages.log"
        fi
    else
        fail "installer pages: no setup window titled \"Quillet $version Setup\"" "$work/setup-pages.log"
    fi
else
    fail "scripts/windows-package.sh" "$work/package.log"
fi

echo "wine window tests: $((SECONDS - wine_start)) s"
echo "$passed passed, $failed failed, $notes notes"
[ "$failed" -eq 0 ]
