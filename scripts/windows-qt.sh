# Sourced by the Windows scripts: finds the Qt cross-built for mingw-w64
# (../shared/qt-mingw beside the project, or QUILLET_QT_MINGW_DIR), unpacks it
# into build-win-qt/ (once per tarball) and sets
#   qt_mingw         the unpacked prefix, empty when there is none
#   qt_cmake_args    the CMake options that build the window against it
#   qt_licenses      the folder of Qt's licence texts to ship
# Expects $root (the project's root).
. "$root/scripts/windows-unpack.sh"
qt_mingw=
qt_cmake_args=(-DQUILLET_BUILD_APP=OFF)
qt_dir=${QUILLET_QT_MINGW_DIR:-$root/../shared/qt-mingw}
qt_licenses=$qt_dir/LICENSES
if unpack_once "$qt_dir/qt6-mingw64-6.4.2.tar.xz" "$root/build-win-qt"; then
    qt_mingw=$root/build-win-qt/qt6-mingw64
    qt_cmake_args=(-DQUILLET_BUILD_APP=ON "-DCMAKE_PREFIX_PATH=$qt_mingw" -DQT_HOST_PATH=/usr
        -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake)
    [ -d "$qt_licenses" ] && qt_cmake_args+=("-DQUILLET_QT_LICENSES=$qt_licenses")
fi
