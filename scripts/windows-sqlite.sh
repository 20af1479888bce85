# Sourced by the Windows scripts: finds SQLite cross-built for mingw-w64
# (QUILLET_SQLITE_MINGW_DIR, else the one kept in third_party/sqlite-mingw;
# scripts/build-sqlite-mingw.sh makes it from Debian's source), unpacks it into
# build-win-sqlite/ (once per tarball) and sets
#   sqlite_mingw       the unpacked prefix, empty when there is none
#   sqlite_cmake_args  the CMake options that build the records against it
# Without it quillet-cli.exe is built without records (--history says so).
# Expects $root (the project's root).
sqlite_mingw=
sqlite_cmake_args=()
sqlite_tarball=${QUILLET_SQLITE_MINGW_DIR:-$root/third_party/sqlite-mingw}/sqlite-mingw64.tar.xz
if [ -f "$sqlite_tarball" ]; then
    sqlite_unpacked=$root/build-win-sqlite
    sqlite_stamp="$(stat -c '%s %Y' "$sqlite_tarball") $sqlite_tarball"
    if [ "$(cat "$sqlite_unpacked/.unpacked" 2>/dev/null)" != "$sqlite_stamp" ]; then
        rm -rf "$sqlite_unpacked"
        mkdir -p "$sqlite_unpacked"
        tar -xJf "$sqlite_tarball" -C "$sqlite_unpacked" && echo "$sqlite_stamp" >"$sqlite_unpacked/.unpacked"
    fi
    if [ -f "$sqlite_unpacked/.unpacked" ]; then
        sqlite_mingw=$sqlite_unpacked/sqlite-mingw64
        sqlite_cmake_args=("-DSQLite3_INCLUDE_DIR=$sqlite_mingw/include"
            "-DSQLite3_LIBRARY=$sqlite_mingw/lib/libsqlite3.a")
    fi
fi
