# Fetching Debian source packages into a folder of the build tree, sourced by the
# scripts that need a library's source: apt runs with a private source list, state and
# cache in that folder, so the machine's apt configuration is neither read for sources
# nor changed. dpkg-source (dpkg-dev) unpacks each package with Debian's patches applied.

# kova_fetch_debian_sources <folder> <source package>...
kova_fetch_debian_sources() {
  local cache=$1; shift
  mkdir -p "$cache/apt/state/lists/partial" "$cache/apt/cache/archives/partial"
  echo "deb-src http://deb.debian.org/debian bookworm main" > "$cache/apt/sources.list"
  local apt_options=(
    -o "Dir::Etc::SourceList=$cache/apt/sources.list" -o Dir::Etc::SourceParts=/dev/null
    -o "Dir::State=$cache/apt/state" -o "Dir::Cache=$cache/apt/cache"
    -o Dir::State::status=/var/lib/dpkg/status -o APT::Sandbox::User="$(id -un)"
  )
  echo "Fetching Debian source packages: $*"
  apt-get "${apt_options[@]}" -qq update
  (cd "$cache" && apt-get "${apt_options[@]}" -qq source --download-only "$@")
  local package dsc
  for package in "$@"; do
    for dsc in "$cache/${package}_"*.dsc; do
      (cd "$cache" && dpkg-source --no-check -x "$(basename "$dsc")" >/dev/null)
    done
  done
}
