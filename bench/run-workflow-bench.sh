#!/bin/bash
# Benchmarks the genome-wide workflow (workflow/Snakefile) on a long
# chromosome: the large simulated panels of make bench (2,000 samples x
# 45,000 SNPs over 5 Mb, /work/baseline/data or bench/make-bench-panels.py)
# tiled TILES times along chromosome 10 as one bgzipped, indexed VCF
# (225,000 SNPs x 2,000 samples for 5 tiles), two populations of 1,000
# samples, two arrays (the bench's array and every 10th SNP), against
#   PLINK 2's import of the same VCF (plink2 --vcf --make-bed, all threads)
#   plus tagreach's runs of every population and array on panels converted
#   beforehand (one pairwise run over the chromosome each, all CPUs)
# in one run. Prints the wall times, the workflow's against that sum, each
# job's time and memory, and the converter's genotypes per second per thread
# against PLINK 2's import on one thread; checks that every pooled
# distribution is byte for byte the single run's.
#
# Usage: bench/run-workflow-bench.sh BUILD_DIR [WORK_DIR]
# Environment: TILES (5), BENCH_CPUS (all CPUs).
# Needs snakemake, bcftools, plink1.9 (for the VCF) and plink2 (installed
# with apt-get where missing).
set -euo pipefail

build=$(realpath "${1:?usage: run-workflow-bench.sh BUILD_DIR [WORK_DIR]}")
root=$(cd "$(dirname "$0")/.." && pwd)
work=${2:-$build/workflow-bench}
cpus=${BENCH_CPUS:-$(nproc)}
tiles=${TILES:-5}
# shellcheck source=bench/bench-common.sh
source "$root/bench/bench-common.sh"
need_package plink2 plink2
need_package plink1.9 plink1.9

if [ -s /work/baseline/data/ref.bed ] && [ -z "${BENCH_SEED:-}" ]; then
  panels=/work/baseline/data
else
  panels=$(python3 "$root/bench/make-bench-panels.py" --size large --data-root "$build/data" | tail -n1)
fi
mkdir -p "$work"
cd "$work"

now() { date +%s.%N; }
since() { echo "$(now) - $1" | bc; }

# The genome: TILES copies of the 5 Mb panel, one after the other, SNP names
# made unique per copy.
vcf=genome.$tiles.vcf.gz
if [ ! -s "$vcf.tbi" ]; then
  echo "Writing $vcf ($tiles tiles of $panels/ref.bed)"
  plink1.9 --bfile "$panels/ref" --alleleACGT --keep-allele-order --recode vcf-iid \
           --out tile > plink-vcf.log 2>&1
  span=5000000
  { grep '^#' tile.vcf
    for ((k = 0; k < tiles; ++k)); do
      grep -v '^#' tile.vcf | awk -v k="$k" -v span="$span" 'BEGIN { OFS = "\t" }
        { $2 += k * span; $3 = $3 "_" k; print }'
    done; } | bcftools view --no-version --threads "$cpus" -Oz -o "$vcf"
  bcftools index -f -t "$vcf"
  rm -f tile.vcf
fi
snps=$(bcftools index -n "$vcf")
samples=$(wc -l < "$panels/ref.fam")
awk 'NR <= 1000 { print $2 }' "$panels/ref.fam" > popA.txt
awk 'NR > 1000 { print $2 }' "$panels/ref.fam" > popB.txt
for ((k = 0; k < tiles; ++k)); do
  awk -v k="$k" '{ print "10\t" $2 + k * 5000000 }' "$panels/array.info"
done > bench.pos
for ((k = 0; k < tiles; ++k)); do
  awk -v k="$k" 'NR % 10 == 0 { print "10\t" $4 + k * 5000000 }' "$panels/ref.bim"
done > tenth.pos

# Panels in PLINK binary form where tagreach reads them, else as text.
format=ped
probe=$(mktemp -d)
if "$build/tagreach-convert" --shard 2 --window 20000 --population p="$root/examples/genome/popA.txt" \
     --array a="$root/examples/genome/arrayA.pos" --bed --out "$probe/p" \
     "$root/examples/genome/chr2.vcf.gz" > /dev/null 2>&1; then
  printf 'window=20000\nmaf1=0.05\nmaf2=0\nverbose=0\nskipself=0\nfreepass=0\nAllPairRsq=0\nResultFileBase=%s\nECDFFileBase=%s\nnumber=1\nx\n%s %s\n%s %s\n' \
    "$probe/r" "$probe/r" "$probe/p.p.ref.bed" "$probe/p.p.a.bed" "$probe/p.p.ref.bim" "$probe/p.p.a.bim" > "$probe/r.par"
  if "$build/tagreach" --counts "$probe/r.par" > /dev/null 2>&1; then format=bed; fi
fi
rm -rf "$probe"
if [ "$format" = bed ]; then info=bim; else info=info; fi

echo "Genome: $snps SNPs x $samples samples on chromosome 10 ($tiles x 5 Mb), $cpus CPUs, $format panels"
echo "Load average before: $(cut -d' ' -f1-3 /proc/loadavg) (the machine's other work slows both sides)"

# --- The reference: PLINK 2's import, and tagreach on panels made beforehand.
run_timed() {  # NAME COMMAND...: wall seconds into NAME.wall
  local name=$1 start
  shift
  start=$(now)
  if ! "$@" > "$name.log" 2>&1; then
    echo "$name failed: see $work/$name.log" >&2
    exit 1
  fi
  since "$start" > "$name.wall"
}
rm -rf plink2-all.* plink2-one.*
run_timed plink2-all plink2 --vcf "$vcf" --make-bed --threads "$cpus" --out plink2-all
run_timed plink2-one plink2 --vcf "$vcf" --make-bed --threads 1 --out plink2-one

mkdir -p single
populations=(popA popB)
arrays=(bench tenth)
if [ ! -s "single/genome.popB.tenth.$format" ]; then
  args=()
  for p in "${populations[@]}"; do args+=(--population "$p=$p.txt"); done
  for a in "${arrays[@]}"; do args+=(--array "$a=$a.pos"); done
  [ "$format" = bed ] && args+=(--bed)
  run_timed convert-all "$build/tagreach-convert" --shard 10 --window 100000 "${args[@]}" \
    --threads "$cpus" --out single/genome "$vcf"
fi
single_sum=0
for p in "${populations[@]}"; do
  for a in "${arrays[@]}"; do
    cat > "single/$p.$a.par" <<EOF
window=100000
maf1=0.05
maf2=0.0
verbose=0
skipself=0
freepass=0
AllPairRsq=0
ResultFileBase=single/$p.$a
ECDFFileBase=single/$p.$a
number=1
10
single/genome.$p.ref.$format single/genome.$p.$a.$format
single/genome.$p.ref.$info single/genome.$p.$a.$info
EOF
    run_timed "single/$p.$a" /usr/bin/time -f '%e s, %M kB' -o "single/$p.$a.time" \
      "$build/tagreach" --counts "single/$p.$a.par"
    single_sum=$(echo "$single_sum + $(cat "single/$p.$a.wall")" | bc)
  done
done
plink_all=$(cat plink2-all.wall)
plink_one=$(cat plink2-one.wall)
reference=$(echo "$plink_all + $single_sum" | bc)

# --- The converter alone, on one thread: every population and array.
args=()
for p in "${populations[@]}"; do args+=(--population "$p=$p.txt"); done
for a in "${arrays[@]}"; do args+=(--array "$a=$a.pos"); done
[ "$format" = bed ] && args+=(--bed)
mkdir -p one
run_timed convert-one "$build/tagreach-convert" --shard 10 --window 100000 "${args[@]}" \
  --threads 1 --out one/genome "$vcf"
convert_one=$(cat convert-one.wall)

# --- The workflow: shards of a quarter of the chromosome (through the
# memory budget: 3.5 bytes per genotype of a population, 10% more for the
# array), all CPUs.
threads=$(( cpus / 4 > 0 ? cpus / 4 : 1 ))
cat > config.yaml <<EOF
output: out
vcf:
  "10": $vcf
populations:
  popA: popA.txt
  popB: popB.txt
arrays:
  bench: bench.pos
  tenth: tenth.pos
window: 100000
maf_reference: 0.05
maf_array: 0.0
memory_mb: ${MEMORY_MB:-$(( 200 + snps * samples / 2 * 385 / 100 / 4 / 1000000 + 1 ))}
memory_base_mb: 200
threads: $threads
convert_threads: $threads
panel_format: $format
plot_format: none
programs:
  tagreach: $build/tagreach
  convert: $build/tagreach-convert
  pool: $build/tagreach-pool
EOF
rm -rf out .snakemake
start=$(now)
if ! snakemake -s "$root/workflow/Snakefile" --configfile config.yaml --cores "$cpus" > workflow.log 2>&1; then
  echo "the workflow failed: see $work/workflow.log" >&2
  exit 1
fi
workflow_wall=$(since "$start")

genotypes=$(echo "$snps * $samples" | bc)
echo "Load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '\nPLINK 2 import (plink2 --vcf --make-bed), %d threads: %8.1f s\n' "$cpus" "$plink_all"
printf 'PLINK 2 import, 1 thread:                     %8.1f s  (%.1f million genotypes/s)\n' \
  "$plink_one" "$(echo "$genotypes / $plink_one / 1000000" | bc -l)"
printf 'tagreach on converted panels, %d runs:          %8.1f s  (' "$(( ${#populations[@]} * ${#arrays[@]} ))" "$single_sum"
for p in "${populations[@]}"; do for a in "${arrays[@]}"; do printf '%s.%s %s; ' "$p" "$a" "$(cat "single/$p.$a.time")"; done; done
printf ')\n'
printf 'Reference: import + runs:                     %8.1f s\n' "$reference"
printf 'Workflow, %d CPUs:                             %8.1f s  = %.2f x the reference (target at most 1.5)\n' \
  "$cpus" "$workflow_wall" "$(echo "$workflow_wall / $reference" | bc -l)"
printf 'tagreach-convert, 1 thread, 2 populations x 2 arrays: %.1f s  (%.1f million genotypes/s = %.2f x PLINK 2 on 1 thread)\n' \
  "$convert_one" "$(echo "$genotypes / $convert_one / 1000000" | bc -l)" "$(echo "$plink_one / $convert_one" | bc -l)"
echo "Shards:"
cut -f1,3,6,7 out/plan/shards.tsv | column -t | sed 's/^/  /'
echo "Workflow jobs (wall s, peak resident MB):"
for kind in convert tagreach; do
  awk -v kind="$kind" 'FNR == 2 { n++; s += $1; if ($1 > m) m = $1; if ($3 > r) r = $3 }
    END { printf "  %-9s %3d jobs, %7.1f s in all, longest %6.1f s, largest %6.0f MB\n", kind, n, s, m, r }' \
    out/benchmarks/$kind/*.tsv
done

status=0
for p in "${populations[@]}"; do
  for a in "${arrays[@]}"; do
    if cmp -s "out/$p/$a/$p.$a.total.ecdf.txt" "single/$p.$a.total.ecdf.txt"; then
      echo "Pooled distribution of $p by $a: byte for byte the single run's"
    else
      echo "Pooled distribution of $p by $a: DIFFERS from the single run's" >&2
      status=1
    fi
  done
done
exit $status
