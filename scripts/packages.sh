# Debian 12 packages, sourced by the set-up scripts.

# What building and running KOVA needs.
KOVA_RUN_PACKAGES=(
  g++ cmake ninja-build pkg-config
  libglfw3-dev libx11-dev libxrandr-dev libimgui-dev libfreetype-dev libgl-dev libgl1-mesa-dri
  libsqlite3-dev libssl-dev nlohmann-json3-dev libdbus-1-dev libpng-dev
  fonts-inter
)

# What building the Debian package needs on top (dpkg-shlibdeps finds the libraries
# the program links against; cpack finds the executables with file).
KOVA_PACKAGE_PACKAGES=(dpkg-dev file)

# What the tests need on top: test and benchmark libraries, an X server and the tools
# that drive the real program, the validators and the manual-page reader that check
# the installed tree.
KOVA_TEST_PACKAGES=(
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xdotool imagemagick x11-utils sqlite3 python3 dbus-daemon
  desktop-file-utils appstream man-db
)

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
