#!/usr/bin/env bash
# Boots the Wine prefix every Wine test starts from a copy of, once:
#   wine-template.sh DIR
# A fresh 64-bit prefix without display or input; the fonts a Windows user has
# where Windows keeps them (this Wine does not load those of its own data
# folder, and the window would show a serif stand-in); the user's Documents a
# real folder of the prefix, as on Windows (Wine links it to $HOME when there
# is no XDG documents folder). Tests running at the same time wait on a lock;
# a finished template is marked and never booted again.
set -uo pipefail
dir=${1:?usage: wine-template.sh DIR}
mkdir -p "$(dirname "$dir")"
exec 9>"$dir.lock"
flock 9
[ -e "$dir/.quillet-ready" ] && exit 0
rm -rf "$dir"
export WINEPREFIX=$dir WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
start=$SECONDS
if ! timeout 240 wineboot -i </dev/null >"$dir.log" 2>&1; then
    echo "wineboot failed:" >&2
    tail -n 40 "$dir.log" >&2
    exit 1
fi
timeout 60 wineserver -w </dev/null >/dev/null 2>&1
cp /usr/share/wine/fonts/*.ttf "$dir/drive_c/windows/Fonts/" || exit 1
documents=$dir/drive_c/users/$(id -un)/Documents
rm -f "$documents" && mkdir -p "$documents" || exit 1
touch "$dir/.quillet-ready"
echo "Wine prefix template ready in $((SECONDS - start)) s: $dir"
