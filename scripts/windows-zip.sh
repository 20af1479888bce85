#!/usr/bin/env bash
# The Windows packages: out/quillet-cli-win64.zip, and where the Qt for
# mingw-w64 is at hand out/quillet-win64.zip and out/quillet-setup.exe
# (see scripts/windows-package.sh; --cli-only for the command-line zip alone).
exec "$(dirname "$0")/windows-package.sh" "$@"
