#!/usr/bin/env bash
# Installs what the tests need, builds, and runs every test: unit and headless tests,
# end-to-end runs of the real program under Xvfb, a brief benchmark run, the
# sanitizer configuration and a short fuzzing run.
set -euo pipefail
KOVA_ROOT=$(cd "$(dirname "$0")/.." && pwd)
source "$KOVA_ROOT/scripts/packages.sh"
jobs=$(nproc)

kova_ensure_packages "${KOVA_RUN_PACKAGES[@]}" "${KOVA_TEST_PACKAGES[@]}" "${KOVA_FUZZ_PACKAGES[@]}"

echo "== Release build: unit, headless, end-to-end and benchmark smoke tests"
kova_build "$KOVA_ROOT/build/test" -DCMAKE_BUILD_TYPE=RelWithDebInfo
ctest --test-dir "$KOVA_ROOT/build/test" --output-on-failure -j "$jobs"

echo "== AddressSanitizer + UndefinedBehaviorSanitizer build: unit and headless tests"
kova_build "$KOVA_ROOT/build/asan" -DCMAKE_BUILD_TYPE=Debug -DKOVA_SANITIZE=ON
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir "$KOVA_ROOT/build/asan" --output-on-failure -j "$jobs"

echo "== Fuzzing"
"$KOVA_ROOT/scripts/fuzz.sh"

# Reached only when every stage passed (set -e stops at the first failure).
echo "test stages: 3 passed, 0 failed"
