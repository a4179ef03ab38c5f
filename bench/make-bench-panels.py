#!/usr/bin/env python3
"""Simulates the benchmark panels: a dense reference panel, an array-like test
panel on the same samples, and the same reference data as a PLINK fileset.

Haplotypes come from the coalescent simulator scrm (installed with apt-get
when missing) with a fixed seed, on one region of a few Mb with human-like
recombination. Pairs of haplotypes make the diploid genotypes of the founders;
with --trios, each trio child takes one whole haplotype of each parent (no
crossover). About 1% of the genotype calls are set missing (0 0).

From the simulated sites the SNPs with a minor-allele frequency of at least
0.01 (counted on the founders' haplotypes) are thinned at random to the size's
SNP count; they make the reference panel. Every third of its common SNPs
(frequency at least 0.05), in position order, makes the array panel. Both
panels list the same samples in the same order.

The reference panel's haplotypes, with the same missing calls, are also
written as a phased panel in the Broad layout for the multi-marker run:
every reference SNP is a target, the array SNPs are the predictors. It is
made from ref.ped (whose two alleles per call are the sample's two simulated
haplotypes, in order), so it is added to a folder of an earlier version of
this script without simulating again, and no other file changes.

    make-bench-panels.py --size small|large|memory [--seed N] [--trios N]
                         [--data-root DIR]

Writes DIR/<size>-seed<N>[-trios<T>]/ (DIR defaults to build-bench/data) and
prints that folder's path as the last line of standard output. A folder that
is already complete is reused as it is. Files in it:
  ref.ped, ref.info        reference panel (tagreach linkage format)
  array.ped, array.info    array panel
  ref.map                  PLINK map of the reference SNPs (chromosome 10);
                           ref.ped and ref.map form the PLINK text fileset
  ref.bed, ref.bim, ref.fam  the same converted by plink1.9 --make-bed
  ref.snplist, array.snplist  SNP names, one a line
  ref.broad.haps           phased reference panel, Broad haplotype file: two
                           lines per sample ("ID T" and one allele letter per
                           SNP), h for a missing allele
  ref.broad.snps           its SNP file: name, position, target flag 1,
                           predictor flag (1 for the array SNPs)
  panels.txt               what was generated; written last, marks the
                           folder complete
"""

import argparse
import math
import operator
import os
import random
import shutil
import subprocess
import sys
import time

SIZES = {
    # name: (samples, reference SNPs, region length in bp)
    "small": (500, 10000, 3000000),
    "large": (2000, 45000, 5000000),
    # Peak memory against genotype storage: every run mode of tagreach.
    "memory": (2000, 50000, 5500000),
}
MIN_MAF = 0.01
COMMON_MAF = 0.05
ARRAY_STRIDE = 3              # one array SNP for every 3 common reference SNPs
MISSING_RATE = 0.01
RHO_PER_BP = 4e-4             # 4 Ne r with Ne = 10,000 and r = 1e-8 per bp
SCRM_APPROXIMATION_BP = 100000  # scrm's SMC' window: exact linkage up to 100 kb
SITE_MARGIN = 1.2             # simulate this many times the SNPs needed
CHROMOSOME = "10"
PHENOTYPE = "0"
# Allele code pairs (ancestral, derived); codes 1 to 4 are the nucleotides.
ALLELE_PAIRS = [(1, 2), (1, 3), (1, 4), (2, 3), (2, 4), (3, 4), (2, 1), (3, 1), (4, 1), (3, 2),
                (4, 2), (4, 3)]
# scrm writes haplotypes as '0' (ancestral) and '1' (derived); as masks for
# choosing between the ancestral and the derived code of each SNP.
HAPLOTYPE_TO_MASK = bytes.maketrans(b"01", b"\x00\xff")
MISSING_CODE = ord("0")
# Allele codes of ref.ped as the letters of the Broad haplotype file.
LINKAGE_TO_BROAD = bytes.maketrans(b"01234", b"hACGT")
BROAD_HAPS = "ref.broad.haps"
BROAD_SNPS = "ref.broad.snps"


def log(message):
    print(message, file=sys.stderr, flush=True)


def draw_index(rng, count):
    """An integer from 0 to count-1 drawn with random() only, which gives the
    same sequence on every Python 3 version."""
    return min(int(rng.random() * count), count - 1)


def ensure_command(command, package):
    """Installs the Debian package that provides command when it is missing."""
    if shutil.which(command):
        return
    log(f"{command} not found: installing the Debian package {package}")
    if subprocess.call(["apt-get", "install", "-y", "-q", package]) != 0:
        subprocess.check_call(["apt-get", "update", "-q"])
        subprocess.check_call(["apt-get", "install", "-y", "-q", package])
    if not shutil.which(command):
        sys.exit(f"{command} is still missing after installing {package}")


def expected_share_above_maf(haplotype_count):
    """Expected number of sites with minor-allele frequency >= MIN_MAF per unit
    of theta under the neutral coalescent: the sum of 1/i over the derived
    allele counts i that pass."""
    lowest = math.ceil(MIN_MAF * haplotype_count)
    return sum(1.0 / i for i in range(lowest, haplotype_count - lowest + 1))


def run_scrm(haplotype_count, snp_count, region_bp, seed, out_path):
    theta = SITE_MARGIN * snp_count / expected_share_above_maf(haplotype_count)
    rho = RHO_PER_BP * region_bp
    command = ["scrm", str(haplotype_count), "1", "-t", f"{theta:.3f}", "-r", f"{rho:.3f}",
               str(region_bp), "-SC", "abs", "-l", str(SCRM_APPROXIMATION_BP), "-p", "12",
               "-seed", str(seed)]
    log("running " + " ".join(command))
    started = time.monotonic()
    with open(out_path, "wb") as out:
        subprocess.check_call(command, stdout=out)
    log(f"scrm took {time.monotonic() - started:.0f} s")
    return command


def read_scrm(path, haplotype_count):
    """Returns (positions as floats, haplotypes as bytes of '0'/'1')."""
    with open(path, "rb") as f:
        lines = f.read().split(b"\n")
    first = next(k for k, line in enumerate(lines) if line.startswith(b"positions:"))
    positions = [float(token) for token in lines[first].split()[1:]]
    haplotypes = lines[first + 1:first + 1 + haplotype_count]
    if len(haplotypes) != haplotype_count or any(len(h) != len(positions) for h in haplotypes):
        sys.exit(f"unexpected scrm output in {path}")
    return positions, haplotypes


def whole_positions(positions):
    """Positions rounded to whole bp from 1 on, made strictly increasing so that
    no two SNPs share a locus."""
    result = []
    previous = 0
    for position in positions:
        whole = max(int(round(position)) + 1, previous + 1)
        result.append(whole)
        previous = whole
    return result


def choose_sites(rng, haplotypes, snp_count):
    """Picks snp_count sites at random among those with MAF >= MIN_MAF; returns
    them in position order, with the derived-allele count of each."""
    haplotype_count = len(haplotypes)
    zero = ord("0") * haplotype_count
    derived = [sum(column) - zero for column in zip(*haplotypes)]
    eligible = [site for site, count in enumerate(derived)
                if min(count, haplotype_count - count) >= MIN_MAF * haplotype_count]
    if len(eligible) < snp_count:
        sys.exit(f"scrm gave only {len(eligible)} SNPs with MAF >= {MIN_MAF}, "
                 f"{snp_count} needed")
    # Partial Fisher-Yates shuffle: the first snp_count entries are the sample.
    for k in range(snp_count):
        other = k + draw_index(rng, len(eligible) - k)
        eligible[k], eligible[other] = eligible[other], eligible[k]
    chosen = sorted(eligible[:snp_count])
    return chosen, [derived[site] for site in chosen]


def missing_calls(rng, snp_count):
    """Positions of the missing calls of one sample: each call is missing with
    probability MISSING_RATE, drawn as geometric gaps."""
    result = []
    scale = 1.0 / math.log(1.0 - MISSING_RATE)
    position = -1
    while True:
        position += 1 + int(math.log(1.0 - rng.random()) * scale)
        if position >= snp_count:
            return result
        result.append(position)


def interleave(codes1, codes2):
    """' a b' per SNP from the two haplotypes' allele codes."""
    count = len(codes1)
    line = bytearray(b" " * (4 * count))
    line[1::4] = codes1
    line[3::4] = codes2
    return line


class AlleleCoder:
    """Turns a haplotype of '0'/'1' over the chosen sites into allele codes."""

    def __init__(self, rng, chosen):
        self.pick = operator.itemgetter(*chosen)  # more than one site: gives a tuple
        pairs = [ALLELE_PAIRS[draw_index(rng, len(ALLELE_PAIRS))] for _ in chosen]
        ancestral = bytes(ord("0") + a for a, _ in pairs)
        derived = bytes(ord("0") + d for _, d in pairs)
        self.count = len(chosen)
        self.ancestral = int.from_bytes(ancestral, "big")
        self.difference = self.ancestral ^ int.from_bytes(derived, "big")

    def codes(self, haplotype):
        selected = bytes(self.pick(haplotype))
        mask = int.from_bytes(selected.translate(HAPLOTYPE_TO_MASK), "big")
        return bytearray((self.ancestral ^ (mask & self.difference)).to_bytes(self.count, "big"))


def make_samples(rng, founder_count, trio_count):
    """Pedigree columns and haplotype sources of every sample, trios first.
    A source is a pair of scrm haplotype numbers."""
    samples = []
    founder = 0
    for trio in range(1, trio_count + 1):
        family = f"T{trio}"
        father = (2 * founder, 2 * founder + 1)
        mother = (2 * founder + 2, 2 * founder + 3)
        founder += 2
        child = (father[draw_index(rng, 2)], mother[draw_index(rng, 2)])
        samples.append(((family, f"{family}F", "0", "0", "1"), father))
        samples.append(((family, f"{family}M", "0", "0", "2"), mother))
        samples.append(((family, f"{family}C", f"{family}F", f"{family}M",
                         str(1 + draw_index(rng, 2))), child))
    unrelated = 0
    while founder < founder_count:
        unrelated += 1
        name = f"U{unrelated}"
        samples.append(((name, name, "0", "0", str(1 + draw_index(rng, 2))),
                        (2 * founder, 2 * founder + 1)))
        founder += 1
    return samples


def write_lines(path, lines):
    with open(path, "w") as f:
        f.writelines(lines)


def write_broad_panel(folder):
    """Writes the phased reference panel in the Broad layout from ref.ped,
    ref.info and array.info (see the module text). Each file is written under
    a scratch name and renamed when complete."""
    array_names = set()
    with open(os.path.join(folder, "array.info")) as f:
        for line in f:
            array_names.add(line.split()[0])
    snps_path = os.path.join(folder, BROAD_SNPS)
    with open(os.path.join(folder, "ref.info")) as info, open(snps_path + ".partial", "w") as snps:
        for line in info:
            name, pos = line.split()
            snps.write(f"{name}\t{pos}\t1\t{1 if name in array_names else 0}\n")
    haps_path = os.path.join(folder, BROAD_HAPS)
    with open(os.path.join(folder, "ref.ped"), "rb") as ped, open(haps_path + ".partial", "wb") as haps:
        for line in ped:
            # Six pedigree columns, then ' a b' per SNP: the first alleles
            # are one haplotype, the second alleles the other.
            fields = line.rstrip(b"\n").split(b" ", 6)
            alleles = fields[6].translate(LINKAGE_TO_BROAD)
            label = fields[1] + b" T"
            for chromosome in (alleles[0::4], alleles[2::4]):
                cells = bytearray(b" " * (2 * len(chromosome)))
                cells[1::2] = chromosome
                haps.write(label + cells + b"\n")
    os.rename(snps_path + ".partial", snps_path)
    os.rename(haps_path + ".partial", haps_path)


def generate(size, seed, trio_count, folder):
    sample_count, snp_count, region_bp = SIZES[size]
    if 3 * trio_count > sample_count:
        sys.exit(f"{trio_count} trios do not fit into {sample_count} samples")
    founder_count = sample_count - trio_count
    haplotype_count = 2 * founder_count
    rng = random.Random(seed)

    scrm_output = os.path.join(folder, "scrm.out")
    command = run_scrm(haplotype_count, snp_count, region_bp, seed, scrm_output)
    positions, haplotypes = read_scrm(scrm_output, haplotype_count)
    os.remove(scrm_output)
    log(f"scrm: {len(positions)} segregating sites on {haplotype_count} haplotypes")

    positions = whole_positions(positions)
    chosen, derived = choose_sites(rng, haplotypes, snp_count)
    names = [f"snp{k + 1}" for k in range(snp_count)]
    ref_positions = [positions[site] for site in chosen]
    common = [k for k, count in enumerate(derived)
              if min(count, haplotype_count - count) >= COMMON_MAF * haplotype_count]
    array = common[::ARRAY_STRIDE]
    pick_array = operator.itemgetter(*array)
    log(f"reference panel: {snp_count} SNPs on {ref_positions[0]}..{ref_positions[-1]} bp; "
        f"array panel: {len(array)} of {len(common)} common SNPs")

    coder = AlleleCoder(rng, chosen)
    samples = make_samples(rng, founder_count, trio_count)
    with open(os.path.join(folder, "ref.ped"), "wb") as ref_ped, \
            open(os.path.join(folder, "array.ped"), "wb") as array_ped:
        for columns, (first, second) in samples:
            header = " ".join(columns + (PHENOTYPE,)).encode()
            codes1 = coder.codes(haplotypes[first])
            codes2 = coder.codes(haplotypes[second])
            for k in missing_calls(rng, snp_count):
                codes1[k] = MISSING_CODE
                codes2[k] = MISSING_CODE
            ref_ped.write(header + interleave(codes1, codes2) + b"\n")
            array_ped.write(header + interleave(bytes(pick_array(codes1)),
                                                bytes(pick_array(codes2))) + b"\n")
    del haplotypes

    write_lines(os.path.join(folder, "ref.info"),
                (f"{name} {pos}\n" for name, pos in zip(names, ref_positions)))
    write_lines(os.path.join(folder, "array.info"),
                (f"{names[k]} {ref_positions[k]}\n" for k in array))
    write_lines(os.path.join(folder, "ref.map"),
                (f"{CHROMOSOME}\t{name}\t0\t{pos}\n" for name, pos in zip(names, ref_positions)))
    write_lines(os.path.join(folder, "ref.snplist"), (f"{name}\n" for name in names))
    write_lines(os.path.join(folder, "array.snplist"), (f"{names[k]}\n" for k in array))

    log("converting to a PLINK binary fileset")
    with open(os.path.join(folder, "plink-make-bed.log"), "wb") as plink_log:
        subprocess.check_call(["plink1.9", "--file", os.path.join(folder, "ref"), "--make-bed",
                               "--out", os.path.join(folder, "ref")],
                              stdout=plink_log, stderr=subprocess.STDOUT)

    log("writing the phased reference panel (Broad layout)")
    write_broad_panel(folder)

    write_lines(os.path.join(folder, "panels.txt"), [
        f"size={size}\n", f"seed={seed}\n", f"samples={sample_count}\n", f"trios={trio_count}\n",
        f"reference_snps={snp_count}\n", f"array_snps={len(array)}\n",
        f"region_bp={ref_positions[0]}-{ref_positions[-1]}\n",
        f"missing_rate={MISSING_RATE}\n", "scrm=" + " ".join(command) + "\n"])


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--size", choices=sorted(SIZES), required=True)
    parser.add_argument("--seed", type=int, default=20240611)
    parser.add_argument("--trios", type=int, default=0)
    parser.add_argument("--data-root", default="build-bench/data")
    args = parser.parse_args()

    key = f"{args.size}-seed{args.seed}" + (f"-trios{args.trios}" if args.trios else "")
    folder = os.path.abspath(os.path.join(args.data_root, key))
    if os.path.exists(os.path.join(folder, "panels.txt")):
        log(f"reusing the panels in {folder}")
        if not (os.path.exists(os.path.join(folder, BROAD_HAPS)) and
                os.path.exists(os.path.join(folder, BROAD_SNPS))):
            log("adding the phased reference panel (Broad layout)")
            write_broad_panel(folder)
        print(folder)
        return
    ensure_command("scrm", "scrm")
    ensure_command("plink1.9", "plink1.9")
    # Build in a scratch folder and rename it at the end, so that an
    # interrupted run never leaves a folder that looks complete.
    scratch = f"{folder}.partial-{os.getpid()}"
    os.makedirs(scratch)
    started = time.monotonic()
    try:
        generate(args.size, args.seed, args.trios, scratch)
    except BaseException:
        shutil.rmtree(scratch, ignore_errors=True)
        raise
    shutil.rmtree(folder, ignore_errors=True)
    os.rename(scratch, folder)
    log(f"panels generated in {time.monotonic() - started:.0f} s")
    print(folder)


if __name__ == "__main__":
    main()
