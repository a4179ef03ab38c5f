#!/usr/bin/env bash
# Builds the libFuzzer targets and fuzzes them, or replays the saved corpora.
#
#   fuzz/run-fuzz.sh BUILD_DIR SECONDS          fuzz every target SECONDS long
#   fuzz/run-fuzz.sh BUILD_DIR 0 replay         run fuzz/corpus/<target> once
#
# Installs clang and the libFuzzer runtime with apt-get when they are missing.
# All targets fuzz at the same time, one process each (FUZZ_TARGETS picks
# some). New inputs go to BUILD_DIR/corpus/<target> (the seeds in
# fuzz/corpus/<target> are read, never written), findings to
# BUILD_DIR/artifacts/<target>/, the log of each target to
# BUILD_DIR/logs/<target>.log and the failure messages it met to
# BUILD_DIR/logs/<target>.messages. Exits non-zero when a target found
# something.
set -euo pipefail

BUILD=${1:-build-fuzz}
SECONDS_PER_TARGET=${2:-600}
MODE=${3:-fuzz}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
case "$BUILD" in /*) ;; *) BUILD="$ROOT/$BUILD" ;; esac
ALL_TARGETS="linkage_reader panel_list broad_reader oxford_reader pairwise_par_file multi_marker_par_file command_line"
TARGETS=${FUZZ_TARGETS:-$ALL_TARGETS}
JOBS=$(nproc 2>/dev/null || echo 2)

# A clang++ that links -fsanitize=fuzzer, or nothing.
find_fuzzing_clang() {
  local probe='extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }'
  for cxx in clang++ clang++-14; do
    if command -v "$cxx" >/dev/null 2>&1 &&
       echo "$probe" | "$cxx" -x c++ -fsanitize=fuzzer,address,undefined -o /dev/null - >/dev/null 2>&1; then
      echo "$cxx"
      return
    fi
  done
}

CXX_FOR_FUZZ=$(find_fuzzing_clang)
if [ -z "$CXX_FOR_FUZZ" ]; then
  echo "Installing clang and the libFuzzer runtime"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO=sudo
  $SUDO apt-get update
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y clang libclang-rt-14-dev ||
    $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y clang-14 libclang-rt-14-dev
  CXX_FOR_FUZZ=$(find_fuzzing_clang)
  [ -n "$CXX_FOR_FUZZ" ] || { echo "no clang with libFuzzer after installing" >&2; exit 1; }
fi

cmake -S "$ROOT/fuzz" -B "$BUILD" -DCMAKE_CXX_COMPILER="$(command -v "$CXX_FOR_FUZZ")" >/dev/null
cmake --build "$BUILD" -j "$JOBS"

# Reports of the sanitizers end the process; leaks count as findings.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}

if [ "$MODE" = replay ]; then
  failed=0
  for target in $TARGETS; do
    if "$BUILD/fuzz_$target" -runs=0 "$ROOT/fuzz/corpus/$target" >"$BUILD/replay-$target.log" 2>&1; then
      echo "replay $target: $(ls "$ROOT/fuzz/corpus/$target" | wc -l) inputs, no finding"
    else
      echo "replay $target: FAILED (see $BUILD/replay-$target.log)"
      failed=1
    fi
  done
  exit $failed
fi

mkdir -p "$BUILD/logs"
pids=()
for target in $TARGETS; do
  mkdir -p "$BUILD/corpus/$target" "$BUILD/artifacts/$target"
  rm -f "$BUILD/logs/$target.messages"
  dict=()
  [ -f "$ROOT/fuzz/dict/$target.dict" ] && dict=(-dict="$ROOT/fuzz/dict/$target.dict")
  TAGREACH_FUZZ_MESSAGES="$BUILD/logs/$target.messages" \
    "$BUILD/fuzz_$target" "$BUILD/corpus/$target" "$ROOT/fuzz/corpus/$target" \
      -max_total_time="$SECONDS_PER_TARGET" -timeout=30 -rss_limit_mb=2048 -max_len=4096 \
      -print_final_stats=1 -artifact_prefix="$BUILD/artifacts/$target/" "${dict[@]}" \
      >"$BUILD/logs/$target.log" 2>&1 &
  pids+=("$!")
done

failed=0
i=0
for target in $TARGETS; do
  status=0
  wait "${pids[$i]}" || status=$?
  i=$((i + 1))
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$BUILD/logs/$target.log" | tail -1)
  findings=$(ls "$BUILD/artifacts/$target" | wc -l)
  if [ "$status" -eq 0 ] && [ "$findings" -eq 0 ]; then
    echo "fuzz $target: ${runs:-?} executions, no finding"
  else
    echo "fuzz $target: ${runs:-?} executions, FINDING (status $status; $BUILD/artifacts/$target, $BUILD/logs/$target.log)"
    failed=1
  fi
done
exit $failed
