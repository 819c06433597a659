#!/usr/bin/env bash
# Installs what the tests need, builds, and runs every test: unit and headless tests,
# end-to-end runs of the real program under Xvfb, a brief benchmark run, the installed
# tree and the Debian package, the sanitizer configuration and a short fuzzing run.
set -euo pipefail
KOVA_ROOT=$(cd "$(dirname "$0")/.." && pwd)
source "$KOVA_ROOT/scripts/packages.sh"
jobs=$(nproc)

kova_ensure_packages "${KOVA_RUN_PACKAGES[@]}" "${KOVA_PACKAGE_PACKAGES[@]}" "${KOVA_TEST_PACKAGES[@]}" \
  "${KOVA_FUZZ_PACKAGES[@]}"

echo "== Release build: unit, headless, end-to-end and benchmark smoke tests"
kova_build "$KOVA_ROOT/build/test" -DCMAKE_BUILD_TYPE=RelWithDebInfo
ctest --test-dir "$KOVA_ROOT/build/test" --output-on-failure -j "$jobs"

echo "== Installed tree and Debian package of the release build"
deb=$("$KOVA_ROOT/scripts/package.sh" | tail -n 1)
python3 "$KOVA_ROOT/tests/install/check_install.py" "$KOVA_ROOT/build/test" "$deb"

echo "== AddressSanitizer + UndefinedBehaviorSanitizer build: unit and headless tests"
kova_build "$KOVA_ROOT/build/asan" -DCMAKE_BUILD_TYPE=Debug -DKOVA_SANITIZE=ON
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir "$KOVA_ROOT/build/asan" --output-on-failure -j "$jobs"

echo "== Fuzzing"
"$KOVA_ROOT/scripts/fuzz.sh"

# Reached only when every stage passed (set -e stops at the first failure).
echo "test stages: 4 passed, 0 failed"
