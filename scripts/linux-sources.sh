#!/usr/bin/env bash
# Fetches Dear ImGui from Debian's own source package and unpacks it, with Debian's
# patches applied, into build/linux-sources (through scripts/debian-sources.sh, which
# leaves the machine's apt configuration alone). The Linux build compiles it with
# 32-bit characters, which Debian's static library lacks. CMake runs this when it sets
# up a build folder; it does nothing when the tree is unpacked already.
set -euo pipefail
KOVA_ROOT=$(cd "$(dirname "$0")/.." && pwd)
cache="$KOVA_ROOT/build/linux-sources"
tree=imgui-1.86+ds

[ -f "$cache/$tree/imgui.h" ] && exit 0
rm -rf "${cache:?}/$tree"
source "$KOVA_ROOT/scripts/debian-sources.sh"
kova_fetch_debian_sources "$cache" imgui
[ -f "$cache/$tree/imgui.h" ]
