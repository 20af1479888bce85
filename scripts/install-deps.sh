#!/usr/bin/env bash
# Installs the Debian packages that a job needs and that are missing.
# Usage: scripts/install-deps.sh build|test|package|windows|fuzz|demo|bench|translate ...
set -euo pipefail

pkgs=()
for job in "$@"; do
    # quillet-cli's option parser, records and image hash go with every build.
    case "$job" in build|test|windows|fuzz|bench) pkgs+=(libcli11-dev nlohmann-json3-dev libssl-dev) ;; esac
    # The station's records: SQLite, and the PostgreSQL client for a fleet's server.
    case "$job" in build|test|windows|fuzz|bench) pkgs+=(libsqlite3-dev libpq-dev) ;; esac
    # The Linux port list and its hot-plug monitor: udev.
    case "$job" in build|test|windows|fuzz|bench) pkgs+=(pkg-config libudev-dev) ;; esac
    # The station's page (quillet-cli --serve): an HTTP library. Debian ships it
    # built for this system only, so the Windows build serves no page.
    case "$job" in build|test|fuzz|bench) pkgs+=(libcpp-httplib-dev) ;; esac
    # The window's translations: lrelease at build time, its CMake functions.
    case "$job" in build|test|windows|bench) pkgs+=(qt6-tools-dev qt6-l10n-tools) ;; esac
    case "$job" in
        build) pkgs+=(g++ cmake make pkg-config libgtest-dev qt6-base-dev) ;;
        test) pkgs+=(g++ cmake make pkg-config libgtest-dev qt6-base-dev)
              # the window on a real desktop: X server, window manager, X tools
              pkgs+=(xvfb openbox x11-utils xdotool)
              # a GTK program that drags a file onto the window, as file managers do
              pkgs+=(gir1.2-gtk-3.0)
              # the records' tests start a PostgreSQL server of their own
              pkgs+=(postgresql)
              # the window on Wayland: a headless compositor and Qt's Wayland platform
              pkgs+=(weston qt6-wayland)
              # the window as a screen reader reads it: a session bus, AT-SPI, its Python reader
              pkgs+=(dbus-daemon at-spi2-core python3-gi gir1.2-atspi-2.0)
              # USB serial adapters mocked in a sandbox of sysfs and udev
              pkgs+=(umockdev libumockdev-dev)
              # the station's page in a real browser: headless Chromium driven by Selenium
              pkgs+=(chromium chromium-driver python3-selenium) ;;
        package) pkgs+=(dpkg-dev file desktop-file-utils lintian) ;;
        demo) pkgs+=(xvfb xauth x11-apps imagemagick) ;;
        # fonts-wine: the fonts a Windows user sees (Tahoma and the rest), so
        # the window under Wine and its screenshots look as on Windows;
        # x11-xserver-utils: xmodmap, keys for the letters the tests type.
        windows) pkgs+=(g++ cmake make mingw-w64 wine wine64 googletest zip xz-utils nsis
                        xvfb xauth openbox xdotool x11-utils x11-xserver-utils imagemagick
                        fonts-wine
                        # the fleet's server that the Wine tests start (over TCP)
                        postgresql) ;;
        fuzz) pkgs+=(clang libclang-rt-14-dev) ;;
        bench) pkgs+=(hyperfine time jq xvfb xauth) ;;
        # A translator's tools: Qt Linguist for the .ts files, lupdate to refresh them.
        translate) pkgs+=(linguist-qt6 qt6-l10n-tools qt6-tools-dev) ;;
        *) echo "install-deps: unknown job $job" >&2; exit 2 ;;
    esac
done

missing=()
for p in "${pkgs[@]}"; do
    [[ $(dpkg-query -W -f='${Status}' "$p" 2>/dev/null) == *"install ok installed"* ]] || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "Installing: ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
# Another install may hold the package lock (a parallel job): wait for it.
lock=(-o DPkg::Lock::Timeout=900)
$sudo apt-get "${lock[@]}" update -qq
$sudo apt-get "${lock[@]}" install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
