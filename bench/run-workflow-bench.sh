#!/bin/bash
# Benchmarks the genome-wide workflow (workflow/Snakefile) against one
# pairwise run: the large simulated panels of make bench (2,000 samples x
# 45,000 reference SNPs, 9,534 array SNPs, 5 Mb of chromosome 10) as a
# bgzipped VCF, cut by the workflow into 4 region shards through its memory
# budget, each shard converted and run on a quarter of the CPUs, then pooled;
# against tagreach --counts on the same panels read whole, on all CPUs.
#
# Usage: bench/run-workflow-bench.sh BUILD_DIR [WORK_DIR]
# Prints the wall time of both, the time and peak memory of every workflow
# job (Snakemake's benchmark files) and whether the pooled distribution is
# byte for byte the single run's. Needs snakemake, bcftools, tabix and
# plink1.9 (for the VCF), as the workflow and make bench do.
set -euo pipefail

build=$(realpath "${1:?usage: run-workflow-bench.sh BUILD_DIR [WORK_DIR]}")
source_dir=$(cd "$(dirname "$0")/.." && pwd)
work=${2:-$build/workflow-bench}
cpus=$(nproc)
quarter=$(( cpus / 4 > 0 ? cpus / 4 : 1 ))

panels=$(python3 "$source_dir/bench/make-bench-panels.py" --size large --data-root "$build/data" | tail -n1)
mkdir -p "$work"
cd "$work"

# The reference panel as a VCF, its samples and the array's positions.
if [ ! -s ref.vcf.gz.tbi ]; then
  plink1.9 --bfile "$panels/ref" --alleleACGT --keep-allele-order --recode vcf-iid bgz \
           --out ref > plink.log 2>&1
  tabix -f -p vcf ref.vcf.gz
fi
awk '{ print $2 }' "$panels/ref.fam" > samples.txt
awk '{ print "10\t" $2 }' "$panels/array.info" > array.pos

# The single run: both panels read whole, all CPUs.
cat > single.par <<EOF
window=100000
maf1=0.05
maf2=0.05
verbose=0
skipself=0
freepass=0
AllPairRsq=0
ResultFileBase=single
ECDFFileBase=single
number=1
array
$panels/ref.ped $panels/array.ped
$panels/ref.info $panels/array.info
EOF
start=$(date +%s.%N)
/usr/bin/time -f '%e s, %M kB' -o single.time "$build/tagreach" --counts single.par > single.log
single_wall=$(echo "$(date +%s.%N) - $start" | bc)

# The workflow: a budget that holds a quarter of the panel (2,000 samples x
# 45,000 SNPs x 3 bytes x 1.1 = 297 MB) cuts the chromosome into 4 shards.
cat > config.yaml <<EOF
output: out
vcf:
  "10": ref.vcf.gz
populations:
  all: samples.txt
arrays:
  array: array.pos
window: 100000
maf_reference: 0.05
maf_array: 0.05
memory_mb: 75
memory_base_mb: 0
threads: $quarter
programs:
  tagreach: $build/tagreach
  convert: $build/tagreach-convert
  pool: $build/tagreach-pool
  plot: $source_dir/tools/tagreach-plot
EOF
rm -rf out .snakemake
start=$(date +%s.%N)
snakemake -s "$source_dir/workflow/Snakefile" --configfile config.yaml --cores "$cpus" -q > workflow.log 2>&1
workflow_wall=$(echo "$(date +%s.%N) - $start" | bc)

echo "Panels: $panels ($cpus CPUs; $quarter per shard job)"
echo "Single pairwise run, all CPUs:   ${single_wall} s wall ($(cat single.time))"
echo "Workflow, 4 shards, pooled:      ${workflow_wall} s wall"
echo "Jobs (s: wall seconds, max_rss: peak resident MB):"
for file in out/benchmarks/*/*.tsv; do
  printf '  %-40s %s\n' "${file#out/benchmarks/}" "$(awk 'NR == 2 { printf "%s s, %s MB", $1, $3 }' "$file")"
done
tagreach_jobs=$(for file in out/benchmarks/tagreach/*.tsv; do awk 'NR == 2 { print $1 }' "$file"; done |
  sort -g | tail -n1)
echo "Longest tagreach shard job: $tagreach_jobs s"
cut -f2- out/plan/shards.tsv | column -t
if cmp -s out/all/array/all.array.total.ecdf.txt single.total.ecdf.txt; then
  echo "Pooled distribution: byte for byte the single run's"
else
  echo "Pooled distribution: DIFFERS from the single run's" >&2
  exit 1
fi
