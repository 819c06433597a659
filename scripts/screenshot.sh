#!/usr/bin/env bash
# Remakes the README's picture of the window (docs/kova-window.png) from the real
# program, in a private X server with a fresh home folder.
set -euo pipefail
KOVA_ROOT=$(cd "$(dirname "$0")/.." && pwd)
source "$KOVA_ROOT/scripts/packages.sh"

kova_ensure_packages "${KOVA_RUN_PACKAGES[@]}" "${KOVA_SCREENSHOT_PACKAGES[@]}"
kova_release_build kova
/usr/bin/python3 "$KOVA_ROOT/scripts/window_screenshot.py" "$KOVA_RELEASE_BUILD/kova" "$KOVA_ROOT/docs/kova-window.png"
