# Sourced by the Windows scripts: finds the Qt cross-built for mingw-w64
# (../shared/qt-mingw beside the project, or QUILLET_QT_MINGW_DIR), unpacks it
# into build-win-qt/ (once per tarball) and sets
#   qt_mingw         the unpacked prefix, empty when there is none
#   qt_cmake_args    the CMake options that build the window against it
#   qt_licenses      the folder of Qt's licence texts to ship
# Expects $root (the project's root).
qt_mingw=
qt_cmake_args=(-DQUILLET_BUILD_APP=OFF)
qt_dir=${QUILLET_QT_MINGW_DIR:-$root/../shared/qt-mingw}
qt_tarball=$qt_dir/qt6-mingw64-6.4.2.tar.xz
qt_licenses=$qt_dir/LICENSES
if [ -f "$qt_tarball" ]; then
    qt_unpacked=$root/build-win-qt
    qt_stamp="$(stat -c '%s %Y' "$qt_tarball") $qt_tarball"
    if [ "$(cat "$qt_unpacked/.unpacked" 2>/dev/null)" != "$qt_stamp" ]; then
        rm -rf "$qt_unpacked"
        mkdir -p "$qt_unpacked"
        tar -xJf "$qt_tarball" -C "$qt_unpacked" && echo "$qt_stamp" >"$qt_unpacked/.unpacked"
    fi
    if [ -f "$qt_unpacked/.unpacked" ]; then
        qt_mingw=$qt_unpacked/qt6-mingw64
        qt_cmake_args=(-DQUILLET_BUILD_APP=ON "-DCMAKE_PREFIX_PATH=$qt_mingw" -DQT_HOST_PATH=/usr
            -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake)
        [ -d "$qt_licenses" ] && qt_cmake_args+=("-DQUILLET_QT_LICENSES=$qt_licenses")
    fi
fi
