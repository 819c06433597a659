#!/usr/bin/env bash
# Cross-builds KOVA for Windows x86-64 on Debian: installs what is missing, fetches the
# libraries' Debian source packages (once), builds build/windows/kova.exe and writes
# the downloads: the portable dist/kova-windows-x86_64.zip and the installer
# dist/kova-<version>-x64.msi, both with the licences of everything the program contains.
set -euo pipefail
KOVA_ROOT=$(cd "$(dirname "$0")/.." && pwd)
source "$KOVA_ROOT/scripts/packages.sh"

kova_ensure_packages "${KOVA_RUN_PACKAGES[@]}" "${KOVA_WINDOWS_PACKAGES[@]}"
"$KOVA_ROOT/scripts/windows-sources.sh"

# The build-time tools (font embedder, icon makers) run on this machine; the tests
# compare the program's icon with the hicolor icon maker's.
kova_release_build kova_embed kova_make_icon kova_make_icon_ico kova_make_icon_png

build=$KOVA_ROOT/build/windows
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$KOVA_ROOT" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_TOOLCHAIN_FILE="$KOVA_ROOT/cmake/toolchain-mingw-w64.cmake" \
    -DKOVA_HOST_TOOLS="$KOVA_RELEASE_BUILD"
fi
cmake --build "$build" --target kova

# The download: the program without its debug information, a short README, KOVA's
# licence and the copyright files of the libraries, font and runtime inside it.
sources=$KOVA_ROOT/build/windows-sources
stage=$build/zip/kova-windows-x86_64
rm -rf "$build/zip"
mkdir -p "$stage/licences"
x86_64-w64-mingw32-strip -o "$stage/kova.exe" "$build/kova.exe"
cp "$KOVA_ROOT/packaging/windows-readme.txt" "$stage/README.txt"
cp "$KOVA_ROOT/LICENSE" "$stage/LICENSE.txt"
cp "$sources/glfw3-3.3.8/debian/copyright" "$stage/licences/glfw.txt"
cp "$sources/imgui-1.86+ds/debian/copyright" "$stage/licences/dear-imgui.txt"
cp "$sources/freetype-2.12.1+dfsg/debian/copyright" "$stage/licences/freetype.txt"
cp "$sources/sqlite3-3.40.1/debian/copyright" "$stage/licences/sqlite.txt"
cp /usr/share/doc/nlohmann-json3-dev/copyright "$stage/licences/nlohmann-json.txt"
cp /usr/share/doc/fonts-inter/copyright "$stage/licences/inter-font.txt"
cp /usr/share/doc/mingw-w64-x86-64-dev/copyright "$stage/licences/mingw-w64-runtime.txt"
cp /usr/share/doc/gcc-mingw-w64-base/copyright "$stage/licences/gcc-runtime.txt"
# Text files with Windows line endings, so that every editor shows their lines.
find "$stage" -name '*.txt' -exec sed -i 's/\r\?$/\r/' {} +
mkdir -p "$KOVA_ROOT/dist"
rm -f "$KOVA_ROOT/dist/kova-windows-x86_64.zip"
(cd "$build/zip" && zip -q -X -r "$KOVA_ROOT/dist/kova-windows-x86_64.zip" kova-windows-x86_64)

# The installer of the same files, named with the version the build carries.
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
rm -f "$KOVA_ROOT"/dist/kova-*-x64.msi
"$KOVA_ROOT/scripts/build-msi.sh" "$stage" "$version" "$build/resources/kova.ico" "$KOVA_ROOT/dist/kova-$version-x64.msi"
echo "$KOVA_ROOT/dist/kova-windows-x86_64.zip"
echo "$KOVA_ROOT/dist/kova-$version-x64.msi"
