#!/usr/bin/env bash
# Installs what the tests need, builds, and runs every test: unit and headless tests,
# end-to-end runs of the real program under Xvfb, a brief benchmark run, the installed
# tree and the Debian package, the Windows build's tests under Wine, the sanitizer
# configurations and a short fuzzing run.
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

echo "== Windows build: unit, Windows-only and end-to-end tests under Wine"
"$KOVA_ROOT/scripts/test-windows.sh"

echo "== AddressSanitizer + UndefinedBehaviorSanitizer build: unit and headless tests"
kova_build "$KOVA_ROOT/build/asan" -DCMAKE_BUILD_TYPE=Debug -DKOVA_SANITIZE=ON
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir "$KOVA_ROOT/build/asan" --output-on-failure -j "$jobs"

echo "== ThreadSanitizer build: the store's and the App's tests"
# Only the test programs of the layers whose work spans threads, and what they need,
# without the window. GCC 12's ThreadSanitizer cannot place its shadow memory when the
# kernel randomises addresses with more bits than it expects (vm.mmap_rnd_bits above
# 28 on newer kernels), so the stage runs without address randomisation where the
# system allows it.
tsan=$KOVA_ROOT/build/tsan
no_aslr=()
if setarch "$(uname -m)" -R true 2>/dev/null; then
  no_aslr=(setarch "$(uname -m)" -R)
fi
if [ ! -f "$tsan/build.ninja" ]; then
  cmake -S "$KOVA_ROOT" -B "$tsan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKOVA_TSAN=ON -DKOVA_BUILD_GUI=OFF
fi
"${no_aslr[@]}" cmake --build "$tsan" --target kova_test_store kova_test_app
TSAN_OPTIONS=second_deadlock_stack=1 "${no_aslr[@]}" ctest --test-dir "$tsan" -L unit --output-on-failure -j "$jobs"

echo "== Fuzzing"
"$KOVA_ROOT/scripts/fuzz.sh"

# Reached only when every stage passed (set -e stops at the first failure).
echo "test stages: 6 passed, 0 failed"
