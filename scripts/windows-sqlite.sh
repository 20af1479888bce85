# Sourced by the Windows scripts: finds SQLite cross-built for mingw-w64
# (QUILLET_SQLITE_MINGW_DIR, else the one kept in third_party/sqlite-mingw;
# scripts/build-sqlite-mingw.sh makes it from Debian's source), unpacks it into
# build-win-sqlite/ (once per tarball) and sets
#   sqlite_mingw       the unpacked prefix, empty when there is none
#   sqlite_cmake_args  the CMake options that build the records against it
# Without it quillet-cli.exe is built without records (--history says so).
# Expects $root (the project's root).
. "$root/scripts/windows-unpack.sh"
sqlite_mingw=
sqlite_cmake_args=()
if unpack_once "${QUILLET_SQLITE_MINGW_DIR:-$root/third_party/sqlite-mingw}/sqlite-mingw64.tar.xz" \
    "$root/build-win-sqlite"; then
    sqlite_mingw=$root/build-win-sqlite/sqlite-mingw64
    sqlite_cmake_args=("-DSQLite3_INCLUDE_DIR=$sqlite_mingw/include"
        "-DSQLite3_LIBRARY=$sqlite_mingw/lib/libsqlite3.a")
fi
