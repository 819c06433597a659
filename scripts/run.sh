#!/usr/bin/env bash
# Installs what is missing, builds KOVA (release with debug info) and starts it. A
# build that the test command already made is reused.
set -euo pipefail
KOVA_ROOT=$(cd "$(dirname "$0")/.." && pwd)
source "$KOVA_ROOT/scripts/packages.sh"

kova_ensure_packages "${KOVA_RUN_PACKAGES[@]}"
kova_release_build kova
exec "$KOVA_RELEASE_BUILD/kova"
