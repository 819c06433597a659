#!/usr/bin/env bash
# Builds the fuzz targets (clang 19, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each one for a short while from its seed corpus,
# all at once. Fails on any crash, leak, sanitizer report, timeout or broken check.
#   FUZZ_SECONDS  seconds per target (default 30)
set -euo pipefail
KOVA_ROOT=$(cd "$(dirname "$0")/.." && pwd)
build="$KOVA_ROOT/build/fuzz"
seconds=${FUZZ_SECONDS:-30}
targets=(artefact_readers artefact_open key_file)

if ! command -v clang++-19 >/dev/null; then
  echo "fuzz.sh: clang++-19 is missing (Debian packages clang-19 and libclang-rt-19-dev)" >&2
  exit 1
fi
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$KOVA_ROOT/fuzz" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++-19
fi
cmake --build "$build"

# Sanitizer reports are symbolized when an llvm-symbolizer is at hand (the sanitizer
# runtime refuses a symlink under another name, so the real path is given).
symbolizer=$(command -v llvm-symbolizer-19 || command -v llvm-symbolizer || true)
[ -n "$symbolizer" ] && export ASAN_SYMBOLIZER_PATH=$(readlink -f "$symbolizer")

# Everything a run writes (the growing corpus, crash inputs, the key-file target's
# temporary folders) goes into a fresh work folder; the seed corpora stay as they are.
work="$build/run"
rm -rf "$work"
declare -A pids
for target in "${targets[@]}"; do
  mkdir -p "$work/$target/corpus" "$work/$target/artifacts" "$work/$target/tmp"
  TMPDIR="$work/$target/tmp" \
  ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 \
  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    "$build/fuzz_$target" -max_total_time="$seconds" -timeout=10 -detect_leaks=1 \
      -artifact_prefix="$work/$target/artifacts/" \
      "$work/$target/corpus" "$KOVA_ROOT/fuzz/corpus/$target" \
      >"$work/$target/log" 2>&1 &
  pids[$target]=$!
done

failed=0
for target in "${targets[@]}"; do
  if wait "${pids[$target]}"; then
    echo "fuzz_$target: $(grep -E '^Done [0-9]+ runs' "$work/$target/log" || echo 'finished')"
  else
    failed=1
    echo "fuzz_$target FAILED; the end of its log ($work/$target/log):" >&2
    tail -n 60 "$work/$target/log" >&2
    ls "$work/$target/artifacts" >&2 || true
  fi
done
exit $failed
