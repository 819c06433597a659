#!/usr/bin/env bash
# Installs what is missing, builds KOVA (release with debug info) and starts it.
set -euo pipefail
KOVA_ROOT=$(cd "$(dirname "$0")/.." && pwd)
source "$KOVA_ROOT/scripts/packages.sh"

kova_ensure_packages "${KOVA_RUN_PACKAGES[@]}"
kova_build "$KOVA_ROOT/build/app" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKOVA_BUILD_TESTS=OFF
exec "$KOVA_ROOT/build/app/kova"
