#!/usr/bin/env bash
# Fetches the Windows build's libraries from Debian's own source packages (GLFW,
# Dear ImGui, FreeType, SQLite) and unpacks them, with Debian's patches applied, into
# build/windows-sources (through scripts/debian-sources.sh, which leaves the machine's
# apt configuration alone). Does nothing when everything is unpacked already.
set -euo pipefail
KOVA_ROOT=$(cd "$(dirname "$0")/.." && pwd)
cache="$KOVA_ROOT/build/windows-sources"

packages=(glfw3 imgui freetype sqlite3)
trees=(glfw3-3.3.8 imgui-1.86+ds freetype-2.12.1+dfsg sqlite3-3.40.1)

ready() {
  local tree
  for tree in "${trees[@]}"; do [ -d "$cache/$tree" ] || return 1; done
  [ -f "$cache/sqlite-amalgamation/sqlite3.c" ]
}
ready && exit 0

source "$KOVA_ROOT/scripts/debian-sources.sh"
kova_fetch_debian_sources "$cache" "${packages[@]}"

# SQLite's source tree makes its single-file amalgamation with the host's tclsh.
rm -rf "$cache/sqlite-amalgamation"
mkdir -p "$cache/sqlite-amalgamation"
(cd "$cache/sqlite-amalgamation" && ../sqlite3-3.40.1/configure --disable-tcl >/dev/null && make -s sqlite3.c >/dev/null)
ready
