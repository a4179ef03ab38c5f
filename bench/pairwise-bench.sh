#!/bin/sh
# Times the pairwise batch run on a simulated pair of panels and prints the
# number of reference SNPs processed per second.
# Usage: bench/pairwise-bench.sh [path/to/tagreach] [snps] [trios] [unrelated]
# Defaults: build/tagreach, 10000 SNPs in the reference panel (the test panel
# an array-like third of them), 100 trios and 200 unrelated samples (500
# samples). One pair, window 100000, no MAF filter.
# The run is timed twice: with the window of 100000, and with a negative
# window that offers no candidate, which leaves the cost of reading, filtering
# and writing; the difference is the best-tag search.
set -eu

binary=${1:-build/tagreach}
snps=${2:-10000}
trios=${3:-100}
unrelated=${4:-200}
case "$binary" in
  /*) ;;
  *) binary="$(pwd)/$binary" ;;
esac
root="$(cd "$(dirname "$0")/.." && pwd)"

work=$(mktemp -d "${TMPDIR:-/tmp}/tagreach-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM

python3 "$root/examples/make-example-panels.py" --out-dir "$work" --prefix bench \
  --snps "$snps" --trios "$trios" --unrelated "$unrelated"

# A parameter file for one pair (reference bench1, test bench2) with the
# given window.
write_par() {
  cat > "$work/bench.par" <<PAR
window=$1
maf1=0
maf2=0
verbose=0
skipself=0
freepass=0
AllPairRsq=0
ResultFileBase=bench
ECDFFileBase=bench
number=1
array
bench1.ped bench2.ped
bench1.info bench2.info
PAR
}

now() { date +%s.%N; }

# Runs tagreach in the work directory with the given window; prints seconds.
timed_run() {
  write_par "$1"
  start=$(now)
  (cd "$work" && "$binary" bench.par > /dev/null)
  end=$(now)
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f", e - s }'
}

full=$(timed_run 100000)
refs=$(wc -l < "$work/bench.array.lst.txt")
tagged=$(awk -F'\t' '$3 != ""' "$work/bench.array.lst.txt" | wc -l)
fixed=$(timed_run -1)

awk -v refs="$refs" -v tagged="$tagged" -v full="$full" -v fixed="$fixed" 'BEGIN {
  search = full - fixed
  printf "reference SNPs processed:  %d (%d with a tag)\n", refs, tagged
  printf "whole run:                 %.3f s\n", full
  printf "reading, filtering, writing: %.3f s (run without candidates)\n", fixed
  printf "reference SNPs per second (whole run):       %.0f\n", refs / full
  if (search > 0) printf "reference SNPs per second (best-tag search): %.0f\n", refs / search
}'
