#!/bin/sh
# Times the two-panel run on a simulated pair of panels and prints the number
# of r2 estimates (pairs) per second.
# Usage: bench/two-panel-bench.sh [path/to/tagreach] [snps] [trios] [unrelated]
# Defaults: build/tagreach, 10000 SNPs in panel 1 (panel 2 an array-like
# third of them), 100 trios and 250 unrelated samples (550 samples).
# The run is timed twice: with the default window of 100000, and with a
# negative window that compares no pair, which leaves the cost of reading,
# filtering, phasing and writing; the difference is the all-pairs search.
set -eu

binary=${1:-build/tagreach}
snps=${2:-10000}
trios=${3:-100}
unrelated=${4:-250}
case "$binary" in
  /*) ;;
  *) binary="$(pwd)/$binary" ;;
esac
root="$(cd "$(dirname "$0")/.." && pwd)"

work=$(mktemp -d "${TMPDIR:-/tmp}/tagreach-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM

python3 "$root/examples/make-example-panels.py" --out-dir "$work" --prefix bench \
  --snps "$snps" --trios "$trios" --unrelated "$unrelated"

now() { date +%s.%N; }

# Runs tagreach in the work directory with the given window; prints seconds.
timed_run() {
  start=$(now)
  (cd "$work" && "$binary" -pedFile1 bench1.ped -info1 bench1.info \
                           -pedFile2 bench2.ped -info2 bench2.info -window "$1" > /dev/null)
  end=$(now)
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f", e - s }'
}

full=$(timed_run 100000)
pairs=$(wc -l < "$work/kesh_chr10_maxr2.txt")
fixed=$(timed_run -1)

awk -v pairs="$pairs" -v full="$full" -v fixed="$fixed" 'BEGIN {
  search = full - fixed
  printf "pairs compared:           %d\n", pairs
  printf "whole run:                %.3f s\n", full
  printf "reading, phasing, writing: %.3f s (run without pairs)\n", fixed
  printf "pairs per second (whole run):      %.0f\n", pairs / full
  if (search > 0) printf "pairs per second (all-pairs search): %.0f\n", pairs / search
}'
