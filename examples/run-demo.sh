#!/bin/sh
# Demonstrates tagreach on the example panels.
# Usage: examples/run-demo.sh [path/to/tagreach]
# The panels are made by examples/make-example-panels.py; every report goes
# to examples/out/.
set -eu

binary=${1:-build/tagreach}
case "$binary" in
  /*) ;;
  *) binary="$(pwd)/$binary" ;;
esac

examples="$(cd "$(dirname "$0")" && pwd)"
out="$examples/out"
mkdir -p "$out"

# Two-panel run: how well the array-like panel 2 covers the dense panel 1.
# Every pair within 100 kb is compared; SNPs with a minor-allele frequency
# below 5% are left out of both panels. The reports are written into the
# working directory.
echo "== Two-panel run: panel2 (array) against panel1 (reference) =="
(
  cd "$out"
  "$binary" -pedFile1 "$examples/panel1.ped" -info1 "$examples/panel1.info" \
            -pedFile2 "$examples/panel2.ped" -info2 "$examples/panel2.info" \
            -window 100000 -maf1 0.05 -maf2 0.05 -v
)
echo "Pair table:        $out/kesh_chr10_maxr2.txt ($(wc -l < "$out/kesh_chr10_maxr2.txt") pairs)"
echo "r2 distribution:   $out/kesh_chr10_maxr2_ecdf.txt"
# The cumulative share of bin 0.79 covers r2 up to 0.80; the last bin's, all r2 above 0.
awk -F'\t' '$1 == "0.79" { upTo = $3 } $1 == "0.99" { printf "Share of pairs with r2 above 0.8: %.4f\n", $3 - upTo }' \
  "$out/kesh_chr10_maxr2_ecdf.txt"

# Pairwise batch run (examples/pairwise.par, file names relative to the
# repository root): the best tag of every reference SNP, per pair of panels.
# Pair "array" takes panel 1 as reference and panel 2 as test panel; pair
# "swapped" the other way round.
echo
echo "== Pairwise batch run: examples/pairwise.par =="
(
  cd "$examples/.."
  "$binary" examples/pairwise.par
)
for pair in array swapped; do
  echo "Best tags ($pair):  $out/pairwise.$pair.lst.txt ($(wc -l < "$out/pairwise.$pair.lst.txt") reference SNPs)"
  awk -F'\t' -v pair="$pair" '$1 == "0.79" { upTo = $3 } $1 == "0.99" { printf "Share of %s reference SNPs tagged with r2 above 0.8: %.4f\n", pair, $3 - upTo }' \
    "$out/pairwise.$pair.ecdf.txt"
done
echo "Every pair evaluated: $out/pairwise.array.full.table.txt"
echo "Both pairs together:  $out/pairwise.total.ecdf.txt"

# Multi-marker run on the example phased panel, in both layouts.
echo
"$examples/run-multimarker-demo.sh" "$binary"
