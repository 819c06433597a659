#!/usr/bin/env bash
# Remakes the README's picture of the window (docs/kova-window.png) and the user
# guide's numbered one and light-theme one (docs/kova-window-parts.png,
# docs/kova-window-light.png) from the real program, each in a private X server with a
# fresh home folder.
set -euo pipefail
KOVA_ROOT=$(cd "$(dirname "$0")/.." && pwd)
source "$KOVA_ROOT/scripts/packages.sh"

kova_ensure_packages "${KOVA_RUN_PACKAGES[@]}" "${KOVA_SCREENSHOT_PACKAGES[@]}"
kova_release_build kova
/usr/bin/python3 "$KOVA_ROOT/scripts/window_screenshot.py" "$KOVA_RELEASE_BUILD/kova" "$KOVA_ROOT/docs/kova-window.png"
# The light theme is asked of a stand-in desktop portal, one of the test tools: the
# guide's light picture is remade where the test build exists.
light=()
if [ -f "$KOVA_ROOT/build/test/build.ninja" ]; then
  cmake --build "$KOVA_ROOT/build/test" --target kova_e2e_portal
  export KOVA_E2E_PORTAL=$KOVA_ROOT/build/test/kova_e2e_portal
  light=("$KOVA_ROOT/docs/kova-window-light.png")
fi
/usr/bin/python3 "$KOVA_ROOT/scripts/window_guide_picture.py" "$KOVA_RELEASE_BUILD/kova" \
  "$KOVA_ROOT/docs/kova-window-parts.png" "${light[@]}"
