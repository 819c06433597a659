#!/usr/bin/env bash
# Installs what is missing, builds KOVA (release with debug info, stripped in the
# package) and makes the Debian package dist/kova_<version>_amd64.deb. A build that
# the test command already made is reused.
set -euo pipefail
KOVA_ROOT=$(cd "$(dirname "$0")/.." && pwd)
source "$KOVA_ROOT/scripts/packages.sh"

kova_ensure_packages "${KOVA_RUN_PACKAGES[@]}" "${KOVA_PACKAGE_PACKAGES[@]}"
kova_release_build kova kova_install_files

# cpack keeps its staging tree beside the package, so it works in the build folder.
work="$KOVA_RELEASE_BUILD/package"
rm -rf "$work"
(cd "$KOVA_RELEASE_BUILD" && cpack -G DEB -B "$work" >"$KOVA_RELEASE_BUILD/package.log" 2>&1) || {
  cat "$KOVA_RELEASE_BUILD/package.log" >&2
  exit 1
}
# CPack has no field for the static libraries the program embeds: their control
# fields (install-files/control-fields) go in before the description.
for deb in "$work"/kova_*_amd64.deb; do
  tree="$work/unpacked"
  rm -rf "$tree"
  dpkg-deb --raw-extract "$deb" "$tree"
  awk -v fields="$KOVA_RELEASE_BUILD/install-files/control-fields" \
    '/^Description:/ { while ((getline line < fields) > 0) print line } { print }' \
    "$tree/DEBIAN/control" > "$tree/DEBIAN/control.new"
  mv "$tree/DEBIAN/control.new" "$tree/DEBIAN/control"
  dpkg-deb --root-owner-group -Zxz --build "$tree" "$deb" >/dev/null
  rm -rf "$tree"
done
mkdir -p "$KOVA_ROOT/dist"
for deb in "$work"/kova_*_amd64.deb; do
  mv "$deb" "$KOVA_ROOT/dist/"
  echo "$KOVA_ROOT/dist/$(basename "$deb")"
done
