#!/bin/bash
# Benchmarks tagreach: first the Google Benchmark programs built from
# bench/*.cpp, then per panel size the fast EM's and its certificate's
# verdict check (bench/EmVerdictCheck.cpp, on random tallies and the panels'
# pair tallies, with the kernels this machine picks and the baseline ones),
# the two-panel run and the pairwise batch run against
# PLINK 1.9 (--r2 dprime) on simulated panels (bench/make-bench-panels.py),
# with wall/PLINK ratios, and one instrumented two-panel run on one CPU that
# times each phase against its floor (bench/PhaseTimes.cpp); and the start
# of a pairwise run of 10,000 tiny pairs.
#
# Usage: bench/run-bench.sh BUILD_DIR [small|large|all]
#   small: 500 samples x 10,000 reference SNPs; large: 2,000 x 45,000.
# Environment:
#   BENCH_SIZE      size used when none is given (default small)
#   BENCH_REPEATS   timed runs of each program (default 3, median reported)
#   BENCH_SEED      simulation seed (default: the generator's)
#   BENCH_TRIOS     trios among the samples (default 0)
#   BENCH_MICRO=0   skips the Google Benchmark programs
#   BENCH_MIN_TIME  --benchmark_min_time of those programs (default 0.2)
#   BENCH_KEEP=1    keeps the reports of the last repeat in the work folder
#   BENCH_EM_CHECK  tallies of the EM verdict check (default 10000000; 0 skips it)
#   BENCH_TINY_PAIRS pairs of the tiny-pairs start row (default 10000; 0 skips it)
# Simulated panels are cached in BUILD_DIR/data/KEY (KEY: size, seed and
# trios), runs happen in BUILD_DIR/bench-work/KEY, and the tables are also
# written to BUILD_DIR/bench-results-KEY.txt.
#
# Which pairs each program computes (window 100 kb):
# - tagreach two-panel run: every (reference SNP, array SNP) pair with the
#   array SNP within 100 kb on either side, the array SNP's own locus
#   included (every array SNP is also a reference SNP).
# - PLINK: --ld-snp-list names the array SNPs, and PLINK pairs each listed SNP
#   with every SNP of the fileset (the reference panel) within 100 kb, itself
#   included: the same unordered pairs as tagreach's with the roles swapped.
#   Listing the reference SNPs instead would pair reference SNPs with
#   reference SNPs, about (reference SNPs / array SNPs) times as many pairs,
#   most of which tagreach never compares. The sets differ only at exactly 100,000 bp
#   apart: PLINK keeps such a pair always; tagreach's window bounds carry the
#   reference SNP's name, so it keeps the pair below the reference SNP only
#   when the array SNP's name sorts after it, and above it only when it sorts
#   before (a handful of pairs).
# - tagreach pairwise batch run: the same candidates, but it stops scanning a
#   reference SNP's window at the first perfect tag (r2 = 1, here the SNP
#   itself when it is on the array), so it evaluates fewer pairs; they are
#   counted from its full table (AllPairRsq=1).
# - Samples: tagreach estimates from the samples without a parent in the
#   panel, PLINK's --r2 from the founders: with trios the same samples.
# Pairs are counted as the lines of tagreach's pair tables and the lines of
# PLINK's .ld output minus its header.
set -euo pipefail

if [ $# -lt 1 ] || [ $# -gt 2 ]; then
  echo "usage: $0 BUILD_DIR [small|large|all]" >&2
  exit 2
fi
root="$(cd "$(dirname "$0")/.." && pwd)"
# shellcheck source=bench-common.sh
source "$root/bench/bench-common.sh"
build="$(cd "$1" && pwd)"
size_choice=${2:-${BENCH_SIZE:-small}}
repeats=${BENCH_REPEATS:-3}
trios=${BENCH_TRIOS:-0}
window=100000

case "$size_choice" in
  small | large) sizes=("$size_choice") ;;
  all) sizes=(small large) ;;
  *) echo "unknown size: $size_choice (small, large or all)" >&2; exit 2 ;;
esac
case "$repeats" in
  '' | *[!0-9]* | 0) echo "BENCH_REPEATS must be a positive integer" >&2; exit 2 ;;
esac
need_tagreach "$build"
need_package time /usr/bin/time
need_package plink1.9 plink1.9

# --- Google Benchmark programs: one per bench/*.cpp, named after the file.
if [ "${BENCH_MICRO:-1}" != 0 ]; then
  for source in "$root"/bench/*.cpp; do
    [ -e "$source" ] || continue
    name=$(basename "$source" .cpp)
    # Programs with arguments of their own run below.
    case "$name" in EmVerdictCheck | PhaseTimes | CertificateTimes) continue ;; esac
    if [ ! -x "$build/$name" ]; then
      echo "== $name: not built in $build, skipped"
      continue
    fi
    echo "== $name"
    "$build/$name" --benchmark_min_time="${BENCH_MIN_TIME:-0.2}"
  done
fi


# --- The start of a pairwise run of many tiny pairs: the checks made before
# the first panel is read (every input readable, no report an input or a
# directory, the reports claimed) take time in proportion to the pairs. The
# first reference .ped file is a FIFO, so the start ends when the run opens
# it; "whole" is the full run (reading, comparing, writing 2 reports a pair).
tiny_pairs_start() {
  local count=$1 folder="$build/bench-work/tiny-pairs"
  rm -rf "$folder"
  mkdir -p "$folder/in" "$folder/out"
  local ped=$'F1 A 0 0 1 1 1 2\nF1 B 0 0 2 1 2 2\nF2 C 0 0 1 1 1 1\n' info=$'s1 100\n'
  awk -v n="$count" 'BEGIN {
    printf "window=100000\nmaf1=0\nmaf2=0\nverbose=0\nskipself=0\nfreepass=0\nAllPairRsq=0\n"
    printf "ResultFileBase=out/p\nECDFFileBase=out/p\nnumber=%d\n", n
    for (i = 1; i <= n; i++) printf "p%d\n", i
    for (i = 1; i <= n; i++) printf "in/r%d.ped in/t%d.ped\n", i, i
    for (i = 1; i <= n; i++) printf "in/r%d.info in/t%d.info\n", i, i
  }' > "$folder/tiny.par"
  local i side
  for ((i = 1; i <= count; i++)); do
    for side in r t; do
      [ "$side$i" = r1 ] || printf '%s' "$ped" > "$folder/in/$side$i.ped"
      printf '%s' "$info" > "$folder/in/$side$i.info"
    done
  done
  mkfifo "$folder/in/r1.ped"
  local started opened ended pid
  started=$(date +%s.%N)
  (cd "$folder" && exec "$tagreach" tiny.par > run.out 2> run.err) &
  pid=$!
  # A run that ends before it opens the FIFO lets the wait below go.
  (while kill -0 "$pid" 2> /dev/null; do sleep 0.2; done
   timeout 1 cat "$folder/in/r1.ped" > /dev/null 2>&1 || true) &
  exec 3> "$folder/in/r1.ped"
  opened=$(date +%s.%N)
  printf '%s' "$ped" >&3
  exec 3>&-
  if ! wait "$pid"; then
    echo "the tiny-pairs run failed:" >&2
    cat "$folder/run.err" >&2
    exit 1
  fi
  ended=$(date +%s.%N)
  awk -v n="$count" -v s="$started" -v o="$opened" -v e="$ended" \
    'BEGIN { printf "%-24s %12d %10.3f %10.3f\n", "tiny-pairs-start", n, o - s, e - s }'
  rm -rf "$folder"
}
if [ "${BENCH_TINY_PAIRS:-10000}" != 0 ]; then
  echo "== start of a pairwise run of tiny pairs (before its first panel is read)"
  printf "%-24s %12s %10s %10s\n" "run" "pairs" "start s" "whole s"
  tiny_pairs_start "${BENCH_TINY_PAIRS:-10000}"
fi

# --- Timed runs.

# Runs a command in the work folder under /usr/bin/time and appends
# "label<TAB>seconds<TAB>kB" to the results file; stdout and stderr go to
# label-named files there. Stops the benchmark when the command fails.
timed() {
  local label=$1
  shift
  local log="$work/$label"
  # The reports of earlier runs (hundreds of MB each) are written to disk
  # first, so that no run is slowed by writing back another's, and the
  # inputs are read once, so that every run finds them in memory (systems
  # that page out memory left idle may have dropped them).
  sync
  cat "$data"/ref.* "$data"/array.* > /dev/null
  run_in_work "$log" "$@"
  printf '%s\t%s\t%s\t%s\n' "$label" "$(wall_seconds "$log.time")" "$(peak_kb "$log.time")" \
    "$(cpu_seconds "$log.time")" >> "$results"
}

# Records the pair count of a run, checking that every repeat gives the same.
record_pairs() {
  local label=$1 count=$2 file="$work/$1.pairs"
  if [ -e "$file" ] && [ "$(cat "$file")" != "$count" ]; then
    echo "warning: $label gave $count pairs, an earlier repeat $(cat "$file")" >&2
  fi
  echo "$count" > "$file"
}

# Removes a run's reports unless this is the last repeat and BENCH_KEEP=1.
discard() {
  if [ "${BENCH_KEEP:-0}" = 1 ] && [ "$repeat" = "$repeats" ]; then return; fi
  rm -f "$@"
}


# Prints the table: run, pairs, median wall s, median CPU s, pairs/s, peak
# MB, ratio of pairs/s to PLINK --threads 1, and the ratio of wall times to
# PLINK's on the same CPUs (runs on one CPU to PLINK --threads 1, the others
# to PLINK at its default threads).
print_table() {
  awk -F'\t' -v work="$work" -v order="$1" '
    { n[$1]++; wall[$1, n[$1]] = $2; cpu[$1, n[$1]] = $4; if ($3 > peak[$1]) peak[$1] = $3 }
    function median(label, column,    k, j, t, c, v) {
      c = n[label]
      for (k = 1; k <= c; k++) v[k] = (column == "cpu") ? cpu[label, k] : wall[label, k]
      for (k = 2; k <= c; k++) {
        t = v[k]
        for (j = k - 1; j >= 1 && v[j] > t; j--) v[j + 1] = v[j]
        v[j + 1] = t
      }
      return (c % 2) ? v[(c + 1) / 2] : (v[c / 2] + v[c / 2 + 1]) / 2
    }
    function pairs_of(label,    line, file) {
      file = work "/" label ".pairs"
      getline line < file
      close(file)
      return line + 0
    }
    END {
      count = split(order, labels, " ")
      base = "plink-threads-1"
      base_rate = pairs_of(base) / median(base, "wall")
      printf "%-24s %12s %10s %10s %12s %10s %10s %12s\n", "run", "pairs", "median s", "CPU s", "pairs/s",
             "peak MB", "vs plink-1", "wall/PLINK"
      for (k = 1; k <= count; k++) {
        label = labels[k]
        m = median(label, "wall")
        p = pairs_of(label)
        rate = (m > 0) ? p / m : 0
        plink = (label ~ /1cpu$/ || label == "plink-threads-1") ? "plink-threads-1" : "plink-threads-default"
        pm = median(plink, "wall")
        printf "%-24s %12d %10.2f %10.2f %12.0f %10.1f %10.3f %12.3f\n", label, p, m, median(label, "cpu"), rate,
               peak[label] / 1024, (base_rate > 0) ? rate / base_rate : 0, (pm > 0) ? m / pm : 0
      }
    }' "$results"
}

for size in "${sizes[@]}"; do
  echo
  echo "== panels: $size"
  simulated_panels "$size" "$trios" "$build/data"

  key=$(basename "$data")
  work="$build/bench-work/$key"
  rm -rf "$work"
  mkdir -p "$work"
  for file in ref.ped ref.info array.ped array.info; do ln -s "$data/$file" "$work/$file"; done
  write_pairwise_par "$work/bench.par" "$window" bench

  # The fast EM and its certificate against the plain EM, on random and
  # adversarial tallies and on the tallies of every window pair of these
  # panels.
  if [ "${BENCH_EM_CHECK:-10000000}" != 0 ] && [ -x "$build/EmVerdictCheck" ]; then
    echo "== EmVerdictCheck ($size panels)"
    for kernels in "" baseline; do
      ( cd "$work" && TAGREACH_KERNELS=$kernels "$build/EmVerdictCheck" "${BENCH_EM_CHECK:-10000000}" \
          ref.ped ref.info array.ped array.info "$window" )
    done
  fi
  results="$work/results.tsv"
  : > "$results"
  plink_args=(--bfile "$data/ref" --r2 dprime --ld-snp-list "$data/array.snplist"
              --ld-window-kb $((window / 1000)) --ld-window 99999 --ld-window-r2 0)

  for repeat in $(seq 1 "$repeats"); do
    echo "== $size: repeat $repeat of $repeats"
    timed two-panel "$tagreach" -pedFile1 ref.ped -info1 ref.info -pedFile2 array.ped -info2 array.info \
      -window "$window"
    record_pairs two-panel "$(wc -l < "$work/kesh_chr10_maxr2.txt")"
    discard "$work/kesh_chr10_maxr2.txt" "$work/kesh_chr10_maxr2_ecdf.txt"

    # tagreach uses the CPUs of its affinity mask: taskset gives it one.
    timed two-panel-1cpu taskset -c 0 "$tagreach" -pedFile1 ref.ped -info1 ref.info \
      -pedFile2 array.ped -info2 array.info -window "$window"
    record_pairs two-panel-1cpu "$(wc -l < "$work/kesh_chr10_maxr2.txt")"
    discard "$work/kesh_chr10_maxr2.txt" "$work/kesh_chr10_maxr2_ecdf.txt"

    timed plink-threads-1 plink1.9 "${plink_args[@]}" --threads 1 --out plink-threads-1
    record_pairs plink-threads-1 "$(($(wc -l < "$work/plink-threads-1.ld") - 1))"
    discard "$work/plink-threads-1.ld"

    timed pairwise "$tagreach" bench.par
    record_pairs pairwise "$(wc -l < "$work/pairwise.bench.full.table.txt")"
    discard "$work"/pairwise.*.txt

    timed pairwise-1cpu taskset -c 0 "$tagreach" bench.par
    record_pairs pairwise-1cpu "$(wc -l < "$work/pairwise.bench.full.table.txt")"
    discard "$work"/pairwise.*.txt

    timed plink-threads-default plink1.9 "${plink_args[@]}" --out plink-threads-default
    record_pairs plink-threads-default "$(($(wc -l < "$work/plink-threads-default.ld") - 1))"
    discard "$work/plink-threads-default.ld"
  done

  # Where one CPU's time goes: the phases of a two-panel run, one
  # instrumented run, each against its floor.
  phases=""
  if [ -x "$build/PhaseTimes" ]; then
    sync
    phases=$(cd "$work" && taskset -c 0 "$build/PhaseTimes" ref.ped ref.info array.ped array.info "$window" \
      phases.pairs.txt | column -t -s $'\t')
    rm -f "$work/phases.pairs.txt"
  fi

  threads=$(grep -o -m 1 -E 'Using (up to )?[0-9]+ threads?' "$work/plink-threads-default.log" || true)
  {
    echo
    echo "== $key: $repeats repeats, window $window; wall time median, peak memory maximum"
    echo "   PLINK default threads: ${threads:-unknown} ($(nproc) processors)"
    print_table "two-panel-1cpu two-panel pairwise-1cpu pairwise plink-threads-1 plink-threads-default"
    if [ -n "$phases" ]; then
      echo
      echo "   phases of a two-panel run on one CPU (PhaseTimes), against their floors:"
      echo "$phases" | sed 's/^/   /'
    fi
  } | tee "$build/bench-results-$key.txt"
done
