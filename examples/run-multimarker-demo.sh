#!/bin/sh
# Demonstrates the multi-marker run on the example phased panel, in both
# layouts. The panels are made by examples/make-phased-panels.py; the
# parameter files name their files relative to the repository root and write
# their tables into examples/out/.
# Usage: examples/run-multimarker-demo.sh [path/to/tagreach]
set -eu

binary=${1:-build/tagreach}
case "$binary" in
  /*) ;;
  *) binary="$(pwd)/$binary" ;;
esac

cd "$(dirname "$0")/.."
out=examples/out
mkdir -p "$out"

# Share of the table's targets whose best predictor set reaches r2 >= 0.8.
summarize() {
  awk -F'\t' 'NR > 1 { n++; if ($NF >= 0.8) good++ }
              END { printf "Targets: %d, predicted with r2 >= 0.8: %d\n", n, good }' "$1"
}

# Broad layout, two-panel coverage: the SNPs flagged as predictors (an
# array, say) against the SNPs flagged as targets, within 15 kb, with one,
# two and three predictors; SNPs with a minor-allele frequency below 5% are
# dropped.
echo "== Multi-marker run, Broad layout: examples/multimarker.broad.par =="
"$binary" examples/multimarker.broad.par
echo "Table: $out/multimarker.broad.txt"
summarize "$out/multimarker.broad.txt"

# Oxford layout, every SNP a target and a predictor: single predictors are
# off (each SNP would otherwise be its own perfect predictor), so every
# target gets its best pair within 8 kb, in which it may itself be the first.
echo
echo "== Multi-marker run, Oxford layout: examples/multimarker.oxford.par =="
"$binary" examples/multimarker.oxford.par
echo "Table: $out/multimarker.oxford.txt"
summarize "$out/multimarker.oxford.txt"
