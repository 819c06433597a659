#!/usr/bin/env bash
# build-msi.sh <download folder> <version> <kova.ico> <output.msi>
#
# Builds KOVA's Windows installer with wixl from packaging/kova.wxs: the files of the
# portable download (kova.exe, README.txt, LICENSE.txt, licences\) for a per-user
# installation. Each version gets its own product code, a name-based UUID of the
# version under the installer's fixed upgrade code, so a rebuilt version is the same
# product and a newer version replaces it.
set -euo pipefail
KOVA_ROOT=$(cd "$(dirname "$0")/.." && pwd)
[ $# -eq 4 ] || { echo "usage: build-msi.sh <download folder> <version> <kova.ico> <output.msi>" >&2; exit 2; }
files=$(realpath "$1") version=$2 icon=$(realpath "$3") output=$(realpath -m "$4")

wxs=$KOVA_ROOT/packaging/kova.wxs
upgrade_code=$(sed -n 's/.*UpgradeCode="\([0-9a-f-]*\)".*/\1/p' "$wxs")
product_code=$(python3 -c 'import sys, uuid; print(uuid.uuid5(uuid.UUID(sys.argv[1]), "KOVA " + sys.argv[2]))' \
  "$upgrade_code" "$version")

# wixl reads the files named in the source relative to the source's own folder.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$wxs" "$work/kova.wxs"
ln -s "$files" "$work/files"
ln -s "$icon" "$work/kova.ico"
wixl -a x64 -D Version="$version" -D ProductCode="$product_code" -D SourceDir=files -D IconFile=kova.ico \
  -o "$work/kova.msi" "$work/kova.wxs"
mv "$work/kova.msi" "$output"
