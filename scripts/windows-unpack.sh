# Sourced by the Windows scripts (windows-qt.sh, windows-sqlite.sh,
# windows-libpq.sh): unpack_once TARBALL FOLDER unpacks a third-party tarball
# (xz) into FOLDER, again only when the tarball has changed since: its size,
# time and place are kept in FOLDER/.unpacked once it is whole. Succeeds when
# FOLDER holds that tarball unpacked; fails when there is no such tarball or
# it cannot be unpacked (FOLDER is then left without .unpacked).
unpack_once() {
    local tarball=$1 folder=$2 stamp
    [ -f "$tarball" ] || return 1
    stamp="$(stat -c '%s %Y' "$tarball") $tarball"
    if [ "$(cat "$folder/.unpacked" 2>/dev/null)" != "$stamp" ]; then
        rm -rf "$folder"
        mkdir -p "$folder" || return 1
        tar -xJf "$tarball" -C "$folder" || return 1
        echo "$stamp" >"$folder/.unpacked"
    fi
    [ "$(cat "$folder/.unpacked" 2>/dev/null)" = "$stamp" ]
}
