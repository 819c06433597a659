# Debian 12 packages, sourced by the set-up scripts.

# What building and running KOVA needs (dpkg-dev unpacks Dear ImGui's Debian source
# package, which the build compiles with 32-bit characters).
KOVA_RUN_PACKAGES=(
  g++ cmake ninja-build pkg-config dpkg-dev
  libglfw3-dev libx11-dev libxrandr-dev libfreetype-dev libgl-dev libgl1-mesa-dri
  libsqlite3-dev libssl-dev nlohmann-json3-dev libdbus-1-dev libsecret-1-dev libpng-dev libfontconfig-dev
  fonts-inter
)

# What building the Debian package needs on top (dpkg-shlibdeps finds the libraries
# the program links against; cpack finds the executables with file).
KOVA_PACKAGE_PACKAGES=(dpkg-dev file)

# What the tests need on top: test and benchmark libraries, an X server and the tools
# that drive the real program, the validators and the manual-page reader that check
# the installed tree, and a CJK font for the names the UI font cannot draw.
KOVA_TEST_PACKAGES=(
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xdotool imagemagick x11-utils sqlite3 python3 dbus-daemon
  desktop-file-utils appstream man-db fonts-wqy-microhei
  gnome-keyring libsecret-tools strace
)

# What remaking the user guide's figures needs on top: Debian's plotting library (the
# scripts run Debian's own /usr/bin/python3).
KOVA_EVAL_PACKAGES=(python3 python3-matplotlib)

# What remaking the README's picture of the window needs on top: an X server and the
# tools the end-to-end harness drives the program with.
KOVA_SCREENSHOT_PACKAGES=(xvfb xdotool imagemagick x11-utils sqlite3 python3)

# What the Windows cross build needs on top: Debian's MinGW-w64 toolchain, the tools
# that fetch and unpack Debian source packages and make SQLite's amalgamation, GoogleTest's
# sources (libgtest-dev installs them under /usr/src), zip for the portable download and
# wixl (with python3 for its product code) for the installer.
KOVA_WINDOWS_PACKAGES=(
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 mingw-w64-x86-64-dev
  dpkg-dev xz-utils make tcl zip libgtest-dev wixl python3
)

# What running the Windows tests needs: Wine's 64-bit loader, an X server for the window,
# a PE reader for the program's resources and msitools to read the installer's tables.
KOVA_WINE_PACKAGES=(wine64 xvfb xdotool imagemagick x11-utils sqlite3 python3 python3-pefile msitools)

# Installs whichever of the given packages are missing (as root, or through sudo).
kova_ensure_packages() {
  local missing=()
  local package
  for package in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$package")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# Configures (once) and builds a build directory of the project.
kova_build() {
  local dir=$1; shift
  if [ ! -f "$dir/build.ninja" ]; then
    cmake -S "$KOVA_ROOT" -B "$dir" -G Ninja "$@"
  fi
  cmake --build "$dir"
}

# Builds the given targets of the release build and leaves its folder in
# KOVA_RELEASE_BUILD: the test command's build when it exists (the same build type),
# otherwise the program's own build without the tests.
kova_release_build() {
  KOVA_RELEASE_BUILD=$KOVA_ROOT/build/test
  if [ ! -f "$KOVA_RELEASE_BUILD/build.ninja" ]; then
    KOVA_RELEASE_BUILD=$KOVA_ROOT/build/app
    if [ ! -f "$KOVA_RELEASE_BUILD/build.ninja" ]; then
      cmake -S "$KOVA_ROOT" -B "$KOVA_RELEASE_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKOVA_BUILD_TESTS=OFF
    fi
  fi
  cmake --build "$KOVA_RELEASE_BUILD" --target "$@"
}
# The fuzzing toolchain: a clang whose C++23 support reaches libstdc++ 12's std::expected.
KOVA_FUZZ_PACKAGES=(clang-19 libclang-rt-19-dev)
