#!/usr/bin/env bash
# Packs the Windows programs into out/:
#   quillet-setup.exe      installer (NSIS): quillet.exe with its Qt and runtime
#                          DLLs and plugins, quillet-cli.exe, Quillet's licence
#                          (MIT), Qt's licence texts and libpq's (both programs
#                          hold PostgreSQL's client library, linked statically),
#                          a Start menu entry and an uninstaller
#   quillet-win64.zip      the same files, portable, in a folder Quillet/
#   quillet-cli-win64.zip  quillet-cli.exe alone (statically linked), with
#                          libpq's licence
# each with a README.txt that holds what applies on Windows. Without the Qt for
# mingw-w64 (../shared/qt-mingw) only the command-line zip is made, the script
# says so loudly and exits 1 (the installer was asked for); --cli-only asks
# for the command-line zip alone and exits 0.
set -euo pipefail
cli_only=0
for arg in "$@"; do
    case "$arg" in
        --cli-only) cli_only=1 ;;
        *) echo "windows-package: unknown argument $arg (only --cli-only)" >&2; exit 2 ;;
    esac
done
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=${JOBS:-2}
build=$root/build-win

scripts/install-deps.sh windows
. scripts/windows-qt.sh
. scripts/windows-sqlite.sh
. scripts/windows-libpq.sh
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
    "${qt_cmake_args[@]}" "${sqlite_cmake_args[@]}" "${libpq_cmake_args[@]}" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
version=$(sed -n 's/^project(Quillet VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)

work=$(mktemp -d "$build/package.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p out

# README.txt, CRLF; the window's parts only where the window ships.
readme() {  # readme WITH_WINDOW(0/1) OUT
    {
        if [ "$1" = 1 ]; then sed '/^\[window\]$/d; /^\[\/window\]$/d' scripts/windows-readme.txt
        else sed '/^\[window\]$/,/^\[\/window\]$/d' scripts/windows-readme.txt; fi
        echo "Error codes"
        echo "-----------"
        echo "Every failed upload ends with the log line Error:N."
        echo
        # The user guide's table, as plain text.
        awk '/^## / {on = ($0 == "## Error codes")} on' docs/user-guide.md | sed -n '/^| [0-9]/p' |
            sed -E 's/^\| ([^|]*) \| (.*) \|$/  \1\t\2/; s/`//g; s/–/-/g' | expand -t 13
        echo
        awk '/^## / {on = ($0 == "## Error codes")} on' docs/user-guide.md |
            sed -n '/^Codes 40 to 45/,/^$/p' | sed 's/`//g'
        if [ "$1" = 1 ]; then
            echo
            echo "Licences: Quillet is free software under the MIT licence (licenses\\LICENSE.txt);"
            local also=""
            [ -n "$libpq_mingw" ] && also=" and PostgreSQL's libpq"
            echo "it ships Qt under the LGPL$also; see licenses\\NOTICE.txt."
        elif [ -n "$libpq_mingw" ]; then
            echo
            echo "Licences: quillet-cli.exe holds PostgreSQL's client library, libpq, under the"
            echo "PostgreSQL licence (libpq-COPYRIGHT.txt)."
        fi
    } | sed "s/@VERSION@/$version/; s/–/-/g; s/−/-/g; s/\$/\r/" >"$2"
}

cmake --build "$build" -j"$jobs" --target quillet-cli
mkdir -p "$work/cli"
cp "$build/cli/quillet-cli.exe" "$work/cli/"
x86_64-w64-mingw32-strip "$work/cli/quillet-cli.exe"
readme 0 "$work/cli/README.txt"
cli_files=(quillet-cli.exe README.txt)
if [ -n "$libpq_mingw" ]; then
    sed 's/$/\r/' "$libpq_mingw/COPYRIGHT" >"$work/cli/libpq-COPYRIGHT.txt"
    cli_files+=(libpq-COPYRIGHT.txt)
fi
rm -f out/quillet-cli-win64.zip
(cd "$work/cli" && zip -q -X "$root/out/quillet-cli-win64.zip" "${cli_files[@]}")
echo "out/quillet-cli-win64.zip"

[ "$cli_only" = 1 ] && exit 0
if [ -z "$qt_mingw" ]; then
    {
        echo
        echo "windows-package: ****************************************************************"
        echo "windows-package: NO INSTALLER: there is no Qt for mingw-w64 in $qt_dir"
        echo "windows-package: (qt6-mingw64-6.4.2.tar.xz), so quillet.exe, out/quillet-win64.zip and"
        echo "windows-package: out/quillet-setup.exe were NOT made; only out/quillet-cli-win64.zip was."
        echo "windows-package: Put the Qt there (or set QUILLET_QT_MINGW_DIR), or run with --cli-only."
        echo "windows-package: ****************************************************************"
    } >&2
    exit 1
fi
[ -f "$qt_licenses/LGPL-3.0-only.txt" ] ||
    { echo "windows-package: Qt's licence texts are missing in $qt_licenses" >&2; exit 1; }

cmake --build "$build" -j"$jobs" --target quillet quillet-cli
stage=$work/Quillet
cmake --install "$build" --prefix "$stage" >/dev/null
find "$stage" -name '*.exe' -o -name '*.dll' | xargs x86_64-w64-mingw32-strip
readme 1 "$stage/README.txt"
cp "$qt_dir/build-qt-mingw.sh" "$stage/licenses/qt/"
if [ -n "$libpq_mingw" ]; then
    mkdir -p "$stage/licenses/libpq"
    sed 's/$/\r/' "$libpq_mingw/COPYRIGHT" >"$stage/licenses/libpq/COPYRIGHT.txt"
    sed 's/$/\r/' "$libpq_mingw/COPYRIGHT.debian" >"$stage/licenses/libpq/debian-copyright.txt"
    cp scripts/build-libpq-mingw.sh "$stage/licenses/libpq/"
fi
{
    echo "Quillet uses Qt 6.4.2 (Core, Gui, Widgets and the Windows platform and style"
    echo "plugins: the Qt6*.dll files and the folders platforms and styles) under the"
    echo "GNU Lesser General Public License version 3 (qt\\LGPL-3.0-only.txt, which builds"
    echo "on qt\\GPL-3.0-only.txt). You may replace these DLLs with your own build of Qt."
    echo
    echo "Their source is Debian's qt6-base 6.4.2 source package (Debian 12, in the Debian"
    echo "archive and at https://snapshot.debian.org/package/qt6-base/), cross-built for"
    echo "mingw-w64 by qt\\build-qt-mingw.sh, which holds the one change made to it."
    echo "qt\\debian-copyright.txt lists the copyright holders and licences of Qt's parts."
    echo
    echo "libstdc++-6.dll and libgcc_s_seh-1.dll (GCC, with the GCC Runtime Library"
    echo "Exception) and libwinpthread-1.dll (MIT licence) are the compiler's runtime."
    if [ -n "$libpq_mingw" ]; then
        echo
        echo "quillet.exe and quillet-cli.exe hold libpq, PostgreSQL's client library,"
        echo "linked statically, under the PostgreSQL licence (libpq\\COPYRIGHT.txt):"
        echo "$(cat "$libpq_mingw/VERSION"),"
        echo "cross-built by libpq\\build-libpq-mingw.sh; libpq\\debian-copyright.txt"
        echo "lists the copyright holders and licences of the package's parts."
    fi
} | sed 's/$/\r/' >"$stage/licenses/NOTICE.txt"
# Quillet's own licence beside the notices; the installer's licence page
# shows both, ours first.
sed 's/$/\r/' LICENSE >"$stage/licenses/LICENSE.txt"
{ cat "$stage/licenses/LICENSE.txt"; printf '\r\n\r\n'; cat "$stage/licenses/NOTICE.txt"; } \
    >"$work/licence-page.txt"

# The uninstaller deletes exactly what was installed: files, then the
# folders deepest first (never the install folder's other contents).
(cd "$stage" && find . -type f | sed 's|^\./||; s|/|\\|g' | sort |
    sed 's|.*|    Delete "$INSTDIR\\&"|'
 cd "$stage" && find . -mindepth 1 -type d | awk '{print length, $0}' | sort -rn | cut -d' ' -f2- |
    sed 's|^\./||; s|/|\\|g; s|.*|    RMDir "$INSTDIR\\&"|') >"$work/uninstall.nsh"

rm -f out/quillet-setup.exe out/quillet-win64.zip
nsis_libpq=()
[ -n "$libpq_mingw" ] && nsis_libpq=(-DWITH_LIBPQ)
makensis -V2 -DSTAGE="$stage" -DVERSION="$version" -DOUTFILE="$root/out/quillet-setup.exe" "${nsis_libpq[@]}" \
    -DUNINSTALL_LIST="$work/uninstall.nsh" -DLICENCE_PAGE="$work/licence-page.txt" \
    scripts/windows-installer.nsi
echo "out/quillet-setup.exe"
(cd "$work" && zip -q -r -X "$root/out/quillet-win64.zip" Quillet)
echo "out/quillet-win64.zip"
