#!/usr/bin/env bash
# Remakes the figures of the user guide (docs/guide.md): builds kova-eval, runs the full
# simulated-viewer evaluation (docs/eval/figures.json), records the bands the quick run
# of the test command must stay within (tools/eval/bands.json) and checks the quick run
# against them, then draws the plots (docs/eval/*.svg) and rewrites the guide's tables.
# KOVA_EVAL_THREADS sets the number of threads (default: every processor).
set -euo pipefail
KOVA_ROOT=$(cd "$(dirname "$0")/.." && pwd)
source "$KOVA_ROOT/scripts/packages.sh"

kova_ensure_packages "${KOVA_RUN_PACKAGES[@]}" "${KOVA_EVAL_PACKAGES[@]}"
kova_release_build kova-eval
eval_program=$KOVA_RELEASE_BUILD/kova-eval
threads=${KOVA_EVAL_THREADS:-$(nproc)}

"$eval_program" --threads "$threads" --out "$KOVA_ROOT/docs/eval/figures.json" \
  --write-bands "$KOVA_ROOT/tools/eval/bands.json"
"$eval_program" --quick --threads "$threads" --check "$KOVA_ROOT/tools/eval/bands.json"
/usr/bin/python3 "$KOVA_ROOT/scripts/plot_evaluation.py" "$KOVA_ROOT/docs/eval/figures.json" \
  "$KOVA_ROOT/docs/guide.md" "$KOVA_ROOT/docs/eval"
echo "Figures, bands, plots and the guide's tables remade."
