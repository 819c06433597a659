#!/usr/bin/env bash
# Fetches the Windows build's libraries from Debian's own source packages (GLFW,
# Dear ImGui, FreeType, SQLite) and unpacks them, with Debian's patches applied, into
# build/windows-sources. apt runs with a private source list, state and cache in that
# folder, so the machine's apt configuration is neither read for sources nor changed.
# Does nothing when everything is unpacked already.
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

mkdir -p "$cache/apt/state/lists/partial" "$cache/apt/cache/archives/partial"
echo "deb-src http://deb.debian.org/debian bookworm main" > "$cache/apt/sources.list"
apt_options=(
  -o "Dir::Etc::SourceList=$cache/apt/sources.list" -o Dir::Etc::SourceParts=/dev/null
  -o "Dir::State=$cache/apt/state" -o "Dir::Cache=$cache/apt/cache"
  -o Dir::State::status=/var/lib/dpkg/status -o APT::Sandbox::User="$(id -un)"
)

echo "Fetching Debian source packages: ${packages[*]}"
apt-get "${apt_options[@]}" -qq update
(cd "$cache" && apt-get "${apt_options[@]}" -qq source --download-only "${packages[@]}")
for dsc in "$cache"/*.dsc; do
  (cd "$cache" && dpkg-source --no-check -x "$(basename "$dsc")" >/dev/null)
done

# SQLite's source tree makes its single-file amalgamation with the host's tclsh.
rm -rf "$cache/sqlite-amalgamation"
mkdir -p "$cache/sqlite-amalgamation"
(cd "$cache/sqlite-amalgamation" && ../sqlite3-3.40.1/configure --disable-tcl >/dev/null && make -s sqlite3.c >/dev/null)
ready
