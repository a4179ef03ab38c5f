#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need, when
# any is missing: compilers and CMake, GoogleTest, htslib (for
# tagreach-convert), zlib and libdeflate (compressed inputs) and gnuplot (for
# tagreach-plot). Needs root for apt-get;
# without it, it only says what is missing.
set -euo pipefail

missing=()
command -v cmake >/dev/null 2>&1 || missing+=(cmake)
command -v g++ >/dev/null 2>&1 || missing+=(g++)
command -v make >/dev/null 2>&1 || missing+=(make)
[ -f /usr/include/gtest/gtest.h ] || missing+=(libgtest-dev)
command -v pkg-config >/dev/null 2>&1 || missing+=(pkg-config)
[ -f /usr/include/htslib/vcf.h ] || missing+=(libhts-dev)
[ -f /usr/include/zlib.h ] || missing+=(zlib1g-dev)
[ -f /usr/include/libdeflate.h ] || missing+=(libdeflate-dev)
command -v gnuplot >/dev/null 2>&1 || missing+=(gnuplot-nox)
command -v script >/dev/null 2>&1 || missing+=(bsdutils)
# The genome-wide workflow (workflow/) and its tests: Snakemake, bcftools for
# its shard plan, and Slurm with munge for the test of its cluster profile.
command -v snakemake >/dev/null 2>&1 || missing+=(snakemake)
command -v bcftools >/dev/null 2>&1 || missing+=(bcftools)
# bgzip and tabix (Debian: tabix) for the compressed-input tests and the
# workflow's indexed VCFs.
command -v bgzip >/dev/null 2>&1 || missing+=(tabix)
[ -x /usr/sbin/slurmctld ] || missing+=(slurm-wlm)
[ -x /usr/sbin/munged ] || missing+=(munge)

[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -ne 0 ]; then
  echo "Missing Debian packages: ${missing[*]} (install them as root: apt-get install ${missing[*]})" >&2
  exit 0
fi
echo "Installing missing Debian packages: ${missing[*]}"
apt-get update
DEBIAN_FRONTEND=noninteractive apt-get install -y "${missing[@]}"
