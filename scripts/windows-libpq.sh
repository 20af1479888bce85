# Sourced by the Windows scripts: finds libpq cross-built for mingw-w64
# (QUILLET_LIBPQ_MINGW_DIR, else the one kept in third_party/libpq-mingw;
# scripts/build-libpq-mingw.sh makes it from Debian's source), unpacks it into
# build-win-libpq/ (once per tarball) and sets
#   libpq_mingw       the unpacked prefix, empty when there is none
#   libpq_cmake_args  the CMake options that build the records against it
# Without it the Windows programs keep their records at the station only
# (--db postgresql://... says so).
# Expects $root (the project's root).
. "$root/scripts/windows-unpack.sh"
libpq_mingw=
libpq_cmake_args=()
if unpack_once "${QUILLET_LIBPQ_MINGW_DIR:-$root/third_party/libpq-mingw}/libpq-mingw64.tar.xz" \
    "$root/build-win-libpq"; then
    libpq_mingw=$root/build-win-libpq/libpq-mingw64
    libpq_cmake_args=("-DPostgreSQL_INCLUDE_DIR=$libpq_mingw/include"
        "-DPostgreSQL_LIBRARY=$libpq_mingw/lib/libpq.a")
fi
