#!/bin/bash
# Peak resident memory of each tagreach run mode against the storage of the
# genotypes it reads, on simulated panels (bench/make-bench-panels.py).
#
# Usage: bench/run-memory.sh BUILD_DIR [memory|large|small]
#   memory (default): 2,000 samples x 50,000 reference SNPs; large: 2,000 x
#   45,000; small: 500 x 10,000.
# Environment:
#   BENCH_SEED      simulation seed (default: the generator's)
#   BENCH_TRIOS     trios among the samples (default 0)
#   BENCH_KEEP=1    keeps the reports in the work folder (they are large)
# Simulated panels are cached in BUILD_DIR/data/KEY (shared with
# bench/run-bench.sh), runs happen in BUILD_DIR/memory-work/KEY, and the
# table is also written to BUILD_DIR/memory-results-SIZE.txt.
#
# Each mode runs once under /usr/bin/time -v, on every CPU:
# - two-panel run: reference panel against array panel, window 100 kb;
# - pairwise batch run: the same pair, window 100 kb, MAF 0, AllPairRsq=1;
# - multi-marker run: the reference panel's haplotypes (Broad layout), every
#   SNP a target and the array SNPs the predictors (TwoPanelCoverage=1),
#   window 5 kb on either side (about 90 SNPs and 20 predictors per window on
#   the memory panels), MAF 0, one-, two- and three-predictor steps on.
# - two-panel run on a .ped file of 4 samples and 1000 SNPs followed by
#   1,000 and by 1,000,000 blank lines: the peak must not grow with them.
#
# Storage is what the genotypes take at their stated size: 3 bytes per sample
# and SNP for a linkage panel, summed over the panels the run reads, and one
# byte per haplotype allele (2 x samples x SNPs) for a phased panel. The run's
# peak resident set may be at most 1.25 times that. MB are 2^20 bytes in both
# columns. The script fails only when a run fails; a peak above the limit is
# reported in the table.
set -euo pipefail

if [ $# -lt 1 ] || [ $# -gt 2 ]; then
  echo "usage: $0 BUILD_DIR [memory|large|small]" >&2
  exit 2
fi
root="$(cd "$(dirname "$0")/.." && pwd)"
# shellcheck source=bench-common.sh
source "$root/bench/bench-common.sh"
build="$(cd "$1" && pwd)"
size=${2:-memory}
trios=${BENCH_TRIOS:-0}
linkage_window=100000
multimarker_window=5000
limit=1.25

case "$size" in
  memory | large | small) ;;
  *) echo "unknown size: $size (memory, large or small)" >&2; exit 2 ;;
esac
need_tagreach "$build"
need_package time /usr/bin/time

echo "== panels: $size"
simulated_panels "$size" "$trios" "$build/data"

key=$(basename "$data")
work="$build/memory-work/$key"
rm -rf "$work"
mkdir -p "$work"
for file in ref.ped ref.info array.ped array.info ref.broad.haps ref.broad.snps; do
  ln -s "$data/$file" "$work/$file"
done

write_pairwise_par "$work/pairwise.par" "$linkage_window" memory

cat > "$work/multimarker.par" <<PAR
window=$multimarker_window
maf=0
verbose=1
OneMarker=1
TwoMarker=1
ThreeMarker=1
TwoPanelCoverage=1
format=Broad
ResultFileBase=multimarker.txt
ref.broad.haps
ref.broad.snps
PAR

samples=$(wc -l < "$data/ref.ped")
ref_snps=$(wc -l < "$data/ref.info")
array_snps=$(wc -l < "$data/array.info")
phased_samples=$(($(wc -l < "$data/ref.broad.haps") / 2))
phased_snps=$(wc -l < "$data/ref.broad.snps")
linkage_storage=$((3 * samples * (ref_snps + array_snps)))
phased_storage=$((2 * phased_samples * phased_snps))
linkage_panels="${samples}x${ref_snps} + ${samples}x${array_snps}"
phased_panels="${phased_samples}x${phased_snps} phased"

results="$work/results.tsv"
: > "$results"

# measured LABEL PANELS STORAGE_BYTES COMMAND...: runs the command in the work
# folder under /usr/bin/time and appends
# "label<TAB>panels<TAB>storage bytes<TAB>peak kB<TAB>wall s" to the results;
# stdout and stderr go to label-named files there. Stops when it fails.
measured() {
  local label=$1 panels=$2 storage=$3
  shift 3
  local log="$work/$label"
  echo "== $label"
  run_in_work "$log" "$@"
  printf '%s\t%s\t%s\t%s\t%s\n' "$label" "$panels" "$storage" "$(peak_kb "$log.time")" \
    "$(wall_seconds "$log.time")" >> "$results"
}

discard() {
  if [ "${BENCH_KEEP:-0}" = 1 ]; then return; fi
  rm -f "$@"
}

measured two-panel "$linkage_panels" "$linkage_storage" \
  "$tagreach" -pedFile1 ref.ped -info1 ref.info -pedFile2 array.ped -info2 array.info \
  -window "$linkage_window"
discard "$work/kesh_chr10_maxr2.txt" "$work/kesh_chr10_maxr2_ecdf.txt"

measured pairwise "$linkage_panels" "$linkage_storage" "$tagreach" pairwise.par
discard "$work"/pairwise.*.txt

measured multi-marker "$phased_panels" "$phased_storage" "$tagreach" multimarker.par
discard "$work/multimarker.txt"

# The table: mode, panels (samples x SNPs), storage MB, peak MB, their ratio,
# whether the peak is within the limit, wall seconds.
print_table() {
  awk -F'\t' -v limit="$limit" '
    BEGIN {
      printf "%-13s %-26s %11s %9s %7s %-24s %8s\n", "mode", "panels (samples x SNPs)",
             "storage MB", "peak MB", "ratio", "within " limit "x", "wall s"
    }
    {
      storage = $3 / 1048576
      peak = $4 / 1024
      ratio = peak / storage
      if (ratio <= limit + 0) {
        verdict = "yes"
      } else {
        verdict = sprintf("NO (%.1f MB over)", peak - limit * storage)
        over++
      }
      printf "%-13s %-26s %11.1f %9.1f %7.3f %-24s %8.2f\n", $1, $2, storage, peak, ratio,
             verdict, $5
    }
    END {
      if (over) printf "%d of %d runs above %sx their genotype storage\n", over, NR, limit
      else printf "every run within %sx its genotype storage\n", limit
    }' "$results"
}

# Blank lines take no genotype room: 4 samples and 1,000 SNPs, followed by
# 1,000 or by 1,000,000 blank lines, as both panels of a two-panel run. The
# peak of the second may exceed that of the first by little more than the
# two files read (1 MB each); sized by line count it took 5.9 GB.
blank_lines_panel() {
  local lines=$1 dir="$work/blank-$1"
  mkdir -p "$dir"
  awk -v snps=1000 'BEGIN { for (k = 0; k < snps; ++k) print "s" k, 1000 + k }' > "$dir/p.info"
  awk -v snps=1000 -v blank="$lines" 'BEGIN {
    for (i = 0; i < 4; ++i) {
      line = "F" i " I" i " 0 0 1 1"
      for (k = 0; k < snps; ++k) line = line " " (1 + (i + k) % 2) " " (1 + (i * k) % 2)
      print line
    }
    for (b = 0; b < blank; ++b) print ""
  }' > "$dir/p.ped"
}
blank_results="$work/blank-results.tsv"
: > "$blank_results"
for lines in 1000 1000000; do
  blank_lines_panel "$lines"
  log="$work/blank-$lines/run"
  echo "== blank lines: $lines"
  ( cd "$work/blank-$lines" && /usr/bin/time -v -o "$log.time" "$tagreach" -pedFile1 p.ped \
      -info1 p.info -pedFile2 p.ped -info2 p.info > "$log.out" 2> "$log.err" )
  printf '%s\t%s\t%s\n' "$lines" "$(stat -c %s "$work/blank-$lines/p.ped")" \
    "$(peak_kb "$log.time")" >> "$blank_results"
  discard "$work/blank-$lines"/kesh_chr10_maxr2*.txt
done

print_blank_table() {
  awk -F'\t' '
    BEGIN { printf "%-14s %9s %9s\n", "blank lines", "ped MB", "peak MB" }
    { printf "%-14s %9.1f %9.1f\n", $1, $2 / 1048576, $3 / 1024; peak[NR] = $3 / 1024;
      bytes[NR] = $2 / 1048576 }
    END {
      growth = peak[2] - peak[1]
      # Each panel maps its file once; a few MB of slack for the run itself.
      if (growth <= 2 * bytes[2] + 4)
        printf "peak grows by %.1f MB: within the bytes of the two files read\n", growth
      else printf "peak grows by %.1f MB: NO, more than the bytes of the files read\n", growth
    }' "$blank_results"
}

{
  echo
  echo "== $key: peak resident memory against genotype storage ($(nproc) processors)"
  echo "   two-panel and pairwise: window $linkage_window; multi-marker: window" \
       "$multimarker_window, TwoPanelCoverage=1, all three steps"
  print_table
  echo
  echo "== blank lines: 4 samples x 1000 SNPs in both panels of a two-panel run"
  print_blank_table
} | tee "$build/memory-results-$size.txt"
