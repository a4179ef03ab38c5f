# shellcheck shell=bash
# Shell functions shared by bench/run-bench.sh and bench/run-memory.sh;
# sourced, not run.

# need_tagreach BUILD_DIR: sets tagreach to the program built there.
need_tagreach() {
  tagreach="$1/tagreach"
  if [ ! -x "$tagreach" ]; then
    echo "no tagreach program in $1" >&2
    exit 1
  fi
}

# need_package PACKAGE PROGRAM: installs the Debian package when PROGRAM is
# missing.
need_package() {
  if ! command -v "$2" > /dev/null; then
    echo "installing the Debian package $1" >&2
    apt-get install -y -q "$1" >&2 || { apt-get update -q >&2 && apt-get install -y -q "$1" >&2; }
  fi
}

# simulated_panels SIZE TRIOS DATA_ROOT: simulates (or reuses) the panels,
# shows what they hold and sets data to their folder.
simulated_panels() {
  # root: the project folder, set by the sourcing script.
  local args=(--size "$1" --trios "$2" --data-root "$3")
  if [ -n "${BENCH_SEED:-}" ]; then args+=(--seed "$BENCH_SEED"); fi
  # shellcheck disable=SC2154
  data=$(python3 "$root/bench/make-bench-panels.py" "${args[@]}" | tail -n 1)
  sed 's/^/   /' "$data/panels.txt"
}

# Wall seconds, CPU seconds (user and system) and peak resident kB from a
# /usr/bin/time -v report.
wall_seconds() {
  sed -n 's/.*(h:mm:ss or m:ss): //p' "$1" |
    awk -F: '{ s = 0; for (i = 1; i <= NF; i++) s = s * 60 + $i; printf "%.2f\n", s }'
}
cpu_seconds() {
  awk -F': ' '/User time|System time/ { s += $2 } END { printf "%.2f\n", s }' "$1"
}
peak_kb() {
  sed -n 's/.*Maximum resident set size (kbytes): //p' "$1"
}

# run_in_work LOG COMMAND...: runs the command in the work folder under
# /usr/bin/time -v (report in LOG.time, streams in LOG.out and LOG.err) and
# stops the benchmark when it fails.
run_in_work() {
  # work: the folder of the runs, set by the sourcing script.
  local log=$1
  shift
  # shellcheck disable=SC2154
  if ! (cd "$work" && /usr/bin/time -v -o "$log.time" "$@" > "$log.out" 2> "$log.err"); then
    echo "$(basename "$log") failed; its output:" >&2
    tail -n 20 "$log.out" "$log.err" "$log.time" >&2
    exit 1
  fi
}

# write_pairwise_par FILE WINDOW NAME: a pairwise batch parameter file for
# the reference panel against the array panel, MAF 0, every pair's r2 in the
# full table, reports named pairwise.NAME.*.
write_pairwise_par() {
  cat > "$1" <<PAR
window=$2
maf1=0
maf2=0
verbose=0
skipself=0
freepass=0
AllPairRsq=1
ResultFileBase=pairwise
ECDFFileBase=pairwise
number=1
$3
ref.ped array.ped
ref.info array.info
PAR
}
