#!/usr/bin/env bash
# Shows that the quick evaluation of the test command (eval.quick) catches regressions a
# viewer would feel. It copies the source tree to a scratch folder (build/breakages/tree),
# builds kova-eval there as it is, then once with each deliberate breakage of
# tools/eval/breakages/*.patch applied to the copy (and taken out again afterwards), runs
# the quick evaluation against tools/eval/bands.json each time and prints a table of the
# figures that left their bands, which it also writes to docs/eval/breakages.md. The
# program in the source tree is never changed.
#
# Fails when the unbroken program leaves a band or when a breakage leaves none.
# Not part of the test command: it builds the program once per breakage (with ccache when
# it is installed). KOVA_EVAL_THREADS sets the threads of each quick run (default 2, as
# the test command), KOVA_BREAKAGES a space-separated list of breakage names to try
# (default: all).
set -euo pipefail
KOVA_ROOT=$(cd "$(dirname "$0")/.." && pwd)
scratch=$KOVA_ROOT/build/breakages
tree=$scratch/tree
build=$scratch/build
threads=${KOVA_EVAL_THREADS:-2}
jobs=${KOVA_BUILD_JOBS:-6}
mkdir -p "$tree" "$scratch/results"

# Copies the files that differ, so that the copy's unchanged files keep their times and
# the build redoes only what changed.
copy_tree() {
  (cd "$KOVA_ROOT" && git ls-files -co --exclude-standard -z) |
    while IFS= read -r -d '' file; do
      [ -f "$KOVA_ROOT/$file" ] || continue
      if ! cmp -s "$KOVA_ROOT/$file" "$tree/$file"; then
        mkdir -p "$(dirname "$tree/$file")"
        cp "$KOVA_ROOT/$file" "$tree/$file"
      fi
    done
}

launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR=$tree CCACHE_NOHASHDIR=1
fi

copy_tree
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$tree" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKOVA_BUILD_TESTS=OFF \
    "${launcher[@]}" >"$scratch/configure.log"
fi

# Builds kova-eval from the copy and runs the quick evaluation; prints the figures
# outside the bands, one a line, and returns the check's exit status.
quick_run() {
  local name=$1
  cmake --build "$build" --target kova-eval -j "$jobs" >"$scratch/results/$name.build.log" 2>&1 ||
    { echo "kova-eval did not build with $name; see $scratch/results/$name.build.log" >&2; return 2; }
  local status=0
  "$build/kova-eval" --quick --threads "$threads" --check "$tree/tools/eval/bands.json" \
    --out "$scratch/results/$name.json" >"$scratch/results/$name.txt" || status=$?
  grep '^outside the bands: ' "$scratch/results/$name.txt" | sed 's/^outside the bands: //' || true
  return $status
}

status=0
quick_run unbroken >/dev/null || status=$?
if [ $status -ne 0 ]; then
  echo "The unbroken program fails the quick run (status $status); see $scratch/results/unbroken.txt" >&2
  exit 1
fi

names=()
if [ -n "${KOVA_BREAKAGES:-}" ]; then
  read -r -a names <<<"$KOVA_BREAKAGES"
else
  for patch in "$KOVA_ROOT"/tools/eval/breakages/*.patch; do names+=("$(basename "$patch" .patch)"); done
fi

missed=0
table=$scratch/breakages.md
printf '| breakage | what it does | figures out of band | for example |\n|---|---|---|---|\n' | tee "$table"
for name in "${names[@]}"; do
  patch_file=$KOVA_ROOT/tools/eval/breakages/$name.patch
  what=$(sed -n '1s/^Breakage: //p' "$patch_file")
  patch -s -p1 -d "$tree" <"$patch_file"
  run_status=0
  outside=$(quick_run "$name") || run_status=$?
  patch -s -R -p1 -d "$tree" <"$patch_file"
  count=$(printf '%s' "$outside" | grep -c . || true)
  if [ $run_status -eq 2 ] || { [ $run_status -ne 0 ] && [ $run_status -ne 1 ]; }; then
    printf '| %s | %s | did not run (status %d) | |\n' "$name" "$what" "$run_status" | tee -a "$table"
    missed=$((missed + 1))
    continue
  fi
  if [ $run_status -eq 0 ] || [ "$count" -eq 0 ]; then missed=$((missed + 1)); fi
  # One line for each of the first three kinds of figure out of band.
  example=$(printf '%s\n' "$outside" | awk -F': ' 'NF > 1 { split($2, f, " "); if (!(f[1] in seen)) { seen[f[1]] = 1; print } }' |
    head -n 3 | paste -sd ';' | sed 's/;/; /g')
  printf '| %s | %s | %d | %s |\n' "$name" "$what" "$count" "$example" | tee -a "$table"
done
# The copy is left as it was before the breakages.
copy_tree
{
  echo "# Breakages the quick evaluation catches"
  echo
  echo "Written by \`./scripts/eval_breakages.sh\`: each breakage of \`tools/eval/breakages/\` applied to a"
  echo "scratch copy of the source, built, and run through the quick evaluation of the test command"
  echo "(\`kova-eval --quick --check tools/eval/bands.json\`). A breakage with no figure out of band"
  echo "passes the quick run unnoticed."
  echo
  cat "$table"
} >"$KOVA_ROOT/docs/eval/breakages.md"
if [ $missed -ne 0 ]; then
  echo "$missed breakage(s) passed the quick run or did not run" >&2
  exit 1
fi
echo "Every breakage fails the quick run."
