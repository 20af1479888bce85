#!/usr/bin/env bash
# Cross-builds libpq, the PostgreSQL client library, for 64-bit Windows
# (mingw-w64) from Debian's own postgresql-15 source package (the version of
# the host's libpq-dev), as one static library with its headers, so that the
# Windows quillet-cli and window send their records to a fleet's server.
#
#   usage: build-libpq-mingw.sh PREFIX [TARBALL]
#          e.g. build-libpq-mingw.sh "$PWD/build-libpq/libpq-mingw64" third_party/libpq-mingw/libpq-mingw64.tar.xz
#
# Built without OpenSSL, GSSAPI, LDAP, zlib and ICU: password (SCRAM or md5)
# authentication over TCP works, without TLS (sslmode=disable or prefer, the
# default; require fails with "SSL is not supported"). The password comes from
# the connection string, PGPASSWORD or the password file
# (%APPDATA%\postgresql\pgpass.conf, or PGPASSFILE).
#
# libpq.a holds libpq's objects with PostgreSQL's own libpgcommon and
# libpgport (the parts libpq uses are pulled in at link time). libpq's Windows
# build brings a small pthread_mutex_* of its own; its names are made private
# to libpq here (pq_win32_*), so that the programs' own threads (winpthreads)
# link beside it. A program links it with: ws2_32 secur32 shell32 advapi32.
#
# The source comes through apt-get source with an apt state of its own in
# $WORK (a deb-src entry for bookworm there): the machine's apt sources are
# not changed. Needs mingw-w64, dpkg-dev, make and perl.
set -euo pipefail
PREFIX=${1:?usage: $0 PREFIX [TARBALL]}
TARBALL=${2:-}
case "$PREFIX" in /*) ;; *) PREFIX="$PWD/$PREFIX" ;; esac
case "$TARBALL" in /* | "") ;; *) TARBALL="$PWD/$TARBALL" ;; esac
WORK=${WORK:-${TMPDIR:-/tmp}/libpq-mingw-build}
JOBS=${JOBS:-2}
mkdir -p "$WORK"
read -r source version < <(dpkg-query -W -f='${source:Package} ${source:Version}\n' libpq-dev)
upstream=${version%%-*}
host=x86_64-w64-mingw32

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
$sudo apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends \
    gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 dpkg-dev make perl xz-utils >/dev/null

# --- The source: Debian's package, its patches applied by apt-get source ---
src=$WORK/$source-$upstream
if [ ! -d "$src" ]; then
    apt=$WORK/apt
    mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial"
    printf '%s\n' "deb-src http://deb.debian.org/debian bookworm main" \
        "deb-src http://deb.debian.org/debian-security bookworm-security main" >"$apt/sources.list"
    aptopts=(-o "Dir::Etc::SourceList=$apt/sources.list" -o "Dir::Etc::SourceParts=$apt/none"
             -o "Dir::State::Lists=$apt/lists" -o "Dir::Cache=$apt/cache")
    apt-get "${aptopts[@]}" update -qq
    (cd "$WORK" && apt-get "${aptopts[@]}" source "$source=$version")
fi

# --- Configure and build (libpq and the two libraries it is made with) ------
build=$WORK/build
if [ ! -f "$build/config.status" ]; then
    mkdir -p "$build"
    (cd "$build" && "$src/configure" --host=$host CC=$host-gcc-posix CFLAGS=-O2 \
        --without-readline --without-zlib --without-icu --without-openssl --without-gssapi \
        --without-ldap --without-lz4 --without-zstd --disable-nls >"$build/configure.log")
fi
make -s -C "$build/src/backend" generated-headers
make -s -C "$build/src/port" -j"$JOBS" libpgport_shlib.a
make -s -C "$build/src/common" -j"$JOBS" libpgcommon_shlib.a
# The objects only: libpq's Makefile makes a DLL and its import library.
objs=$(make -s -C "$build/src/interfaces/libpq" -f Makefile -f - print-objs <<'EOF'
print-objs:
	@echo $(filter-out win32ver.o,$(OBJS))
EOF
)
(cd "$build/src/interfaces/libpq" && make -s -j"$JOBS" $objs)

# --- One static libpq.a ------------------------------------------------------
rm -rf "$PREFIX"
mkdir -p "$PREFIX/include" "$PREFIX/lib"
lib=$PREFIX/lib/libpq.a
{
    echo "CREATE $lib"
    for o in $objs; do echo "ADDMOD $build/src/interfaces/libpq/$o"; done
    echo "ADDLIB $build/src/common/libpgcommon_shlib.a"
    echo "ADDLIB $build/src/port/libpgport_shlib.a"
    echo "SAVE"
    echo "END"
} | $host-ar -M
syms=$WORK/pthread-names.txt
for f in self setspecific getspecific mutex_init mutex_lock mutex_unlock; do
    echo "pthread_$f pq_win32_$f"
done >"$syms"
$host-objcopy --redefine-syms="$syms" "$lib"
$host-ranlib "$lib"
defined=$($host-nm -g --defined-only "$lib" 2>/dev/null)
if grep -q ' T pthread_' <<<"$defined"; then
    echo "build-libpq-mingw: libpq.a still defines pthread_* names" >&2
    exit 1
fi

# The headers a client includes (pg_config.h: its version, for CMake).
cp "$src/src/interfaces/libpq/libpq-fe.h" "$src/src/interfaces/libpq/libpq-events.h" \
    "$src/src/include/postgres_ext.h" "$build/src/include/pg_config_ext.h" \
    "$build/src/include/pg_config.h" "$PREFIX/include/"
cp "$src/COPYRIGHT" "$PREFIX/COPYRIGHT"
cp "$src/debian/copyright" "$PREFIX/COPYRIGHT.debian"
echo "libpq $upstream (Debian $source $version), static, mingw-w64, without TLS/GSSAPI/LDAP" \
    >"$PREFIX/VERSION"
if [ -n "$TARBALL" ]; then
    mkdir -p "$(dirname "$TARBALL")"
    tar -C "$(dirname "$PREFIX")" --owner=0 --group=0 --sort=name -cJf "$TARBALL" "$(basename "$PREFIX")"
fi
echo "libpq for mingw-w64 in $PREFIX"
