#!/usr/bin/env bash
# The Windows stage of the test command: cross-builds KOVA with its unit tests and runs
# them under Wine, with the Windows-only tests and an end-to-end run of kova.exe in a
# private X server. The Wine prefix is made once and kept in build/wine-prefix.
set -euo pipefail
KOVA_ROOT=$(cd "$(dirname "$0")/.." && pwd)
source "$KOVA_ROOT/scripts/packages.sh"

# Wine first: the test programs are registered to run under it when the build is set up.
kova_ensure_packages "${KOVA_WINE_PACKAGES[@]}"
"$KOVA_ROOT/scripts/build-windows.sh" >/dev/null
cmake --build "$KOVA_ROOT/build/windows"

wine=/usr/lib/wine/wine64
prefix=$KOVA_ROOT/build/wine-prefix
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# Wine names files in the system's locale: only a UTF-8 one keeps the non-ASCII folders
# of the tests (CI machines often set no locale at all).
export LC_ALL=C.UTF-8
export KOVA_WINE=$wine KOVA_WINEPREFIX=$prefix
if [ ! -f "$prefix/.kova-ready" ]; then
  echo "Making the Wine prefix"
  rm -rf "$KOVA_ROOT/build/wine-prefix"
  "$wine" wineboot -i >/dev/null 2>&1
  /usr/lib/wine/wineserver -w
  touch "$prefix/.kova-ready"
fi

# One wineserver for the unit tests, so that each program starts quickly. Its first
# program starts Wine's background services, which would inherit (and hold open) the
# output of whichever test came first; a throw-away first program takes that part.
/usr/lib/wine/wineserver -p 2>/dev/null || true  # (one may be running already)
trap '/usr/lib/wine/wineserver -k 2>/dev/null || true' EXIT
"$wine" cmd /c exit </dev/null >/dev/null 2>&1
ctest --test-dir "$KOVA_ROOT/build/windows" --output-on-failure
