#!/usr/bin/env bash
# Builds the Debian package from an existing build folder (BUILD_DIR, default
# build) and tries it as a user would: installs it with apt-get (as root; its
# declared dependencies must be satisfiable), runs the installed programs,
# checks the installed files, and removes it again. Without root, or where a
# quillet package is installed already (not ours to replace), it unpacks the
# package into a scratch root instead and runs the programs from there
# (SCRATCH_ROOT=1 asks for that also as root).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${BUILD_DIR:-$root/build}" && pwd)"
"$root/scripts/install-deps.sh" package

rm -f "$build"/quillet_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
debs=("$build"/quillet_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { echo "package-test: no package built" >&2; exit 1; }
deb=${debs[0]}
echo "package-test: $(basename "$deb")"

fail() { echo "package-test: $*" >&2; exit 1; }

# Lintian: no error, and none of its hardening warnings.
lintian_out=$(lintian --no-tag-display-limit "$deb" 2>&1 || true)
if grep -E '^E: |^W: .*hardening' <<<"$lintian_out"; then fail "lintian: see above"; fi

# The package declares what the programs need.
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libc6 libstdc++6 libqt6core6 libqt6widgets6; do
    grep -q "\b$lib\b" <<<"$depends" || fail "Depends lacks $lib: $depends"
done

files=(/usr/bin/quillet /usr/bin/quillet-cli /usr/bin/quillet-devsim
       /usr/share/man/man1/quillet.1.gz /usr/share/man/man1/quillet-cli.1.gz
       /usr/share/man/man1/quillet-devsim.1.gz
       /usr/share/doc/quillet/copyright /usr/share/doc/quillet/changelog.gz
       /usr/share/applications/quillet.desktop /usr/share/applications/quillet-station.desktop
       /usr/share/mime/packages/quillet.xml
       /usr/share/icons/hicolor/scalable/apps/quillet.svg
       /usr/share/icons/hicolor/256x256/apps/quillet.png)

check_installed() {  # $1: the root the package went into
    for f in "${files[@]}"; do [ -e "$1$f" ] || fail "not installed: $f"; done
    desktop-file-validate "$1/usr/share/applications/quillet.desktop"
    desktop-file-validate "$1/usr/share/applications/quillet-station.desktop"
    # The station's entry opens the station window.
    grep -q '^Exec=quillet --station$' "$1/usr/share/applications/quillet-station.desktop" ||
        fail "the station's desktop entry does not start quillet --station"
    # .cry files open with the window (its desktop entry takes the file type).
    grep -q '^MimeType=application/x-quillet-image;$' "$1/usr/share/applications/quillet.desktop" ||
        fail "the desktop entry does not take .cry files"
    grep -q '<glob pattern="\*.cry"/>' "$1/usr/share/mime/packages/quillet.xml" ||
        fail "the MIME type does not name *.cry"
    # The installed programs start and answer.
    # The whole output is taken first: a reader that leaves early (grep -q)
    # would kill the writer with SIGPIPE, and pipefail would call that a failure.
    local help
    help=$("$1/usr/bin/quillet-cli" --help) || fail "quillet-cli --help failed"
    [[ $help == *quillet-cli* ]] || fail "quillet-cli --help says nothing"
    # The window answers --version without a display.
    local out
    out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$1/usr/bin/quillet" --version)
    [ "$out" = "quillet $(dpkg-deb -f "$deb" Version)" ] || fail "quillet --version says: $out"
    # The man pages read without a warning.
    local page
    for page in quillet quillet-cli quillet-devsim; do
        out=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$1/usr/share/man/man1/$page.1.gz" 2>&1 >/dev/null)
        [ -z "$out" ] || fail "man page $page: $out"
    done
    local tmp
    tmp=$(mktemp -d "$build/package-run.XXXXXX")
    "$1/usr/bin/quillet-devsim" --make-image app "$tmp/app.cry" >/dev/null
    [ -s "$tmp/app.cry" ] || fail "quillet-devsim made no image"
    # The window starts and closes (no display needed), its settings kept aside.
    QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME="$tmp" QUILLET_PORT_DIR="$tmp" \
        QUILLET_QUIT_AFTER_MS=0 timeout 60 "$1/usr/bin/quillet" </dev/null >/dev/null 2>&1 ||
        { rm -rf "$tmp"; fail "the installed window does not start"; }
    rm -rf "$tmp"
}

if [ "${SCRATCH_ROOT:-0}" != 1 ] && [ "$(id -u)" -eq 0 ] && [[ $(dpkg-query -W -f='${Status}' quillet 2>/dev/null) != *installed* ]]; then
    remove() { apt-get -o DPkg::Lock::Timeout=900 remove -y -qq quillet >/dev/null 2>&1 || true; }
    trap remove EXIT
    DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 install -y -qq \
        --no-install-recommends "$deb" >/dev/null
    [[ $(dpkg-query -W -f='${Status}' quillet) == *"install ok installed"* ]] || fail "not installed"
    check_installed ""
    [ "$(command -v quillet-cli)" = /usr/bin/quillet-cli ] || fail "quillet-cli is not on PATH"
    apt-get -o DPkg::Lock::Timeout=900 remove -y -qq quillet >/dev/null
    trap - EXIT
    for f in "${files[@]}"; do [ ! -e "$f" ] || fail "left behind after removal: $f"; done
    echo "package-test: installed with apt-get, ran, removed"
else
    scratch=$(mktemp -d "$build/package-root.XXXXXX")
    trap 'rm -rf "$scratch"' EXIT
    dpkg-deb -x "$deb" "$scratch"
    check_installed "$scratch"
    echo "package-test: unpacked into a scratch root and ran"
fi
