#!/usr/bin/env bash
# Takes docs/window.png: under Xvfb, the window uploads the demo's sample image
# to the simulated device and is pictured once it says "Finished.".
# BUILD_DIR picks the build folder (default build).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh" demo
mkdir -p "$root/docs"
env -u DISPLAY "$root/scripts/demo.sh" --screenshot "$root/docs/window.png"
