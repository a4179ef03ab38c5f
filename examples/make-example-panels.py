#!/usr/bin/env python3
"""Simulates a pair of linkage-format panels typed on the same samples.

Panel 1 is a dense reference panel; panel 2 is an array-like subset of its
SNPs (every third SNP, with a few gaps), with the same samples in the same
order and the same genotypes. The samples are trios (father, mother, child)
and unrelated singletons; a small share of genotypes is missing (0 0).

Chromosomes are mosaics of a few ancestral haplotypes, switching between
them with a probability that grows with the distance between SNPs, so that
linkage disequilibrium is strong between close SNPs and fades with distance.
Each child gets one chromosome of each parent, with at most one crossover.

The output is deterministic: the same arguments always write the same files.

    make-example-panels.py [--out-dir DIR] [--prefix NAME] [--snps N]
                           [--trios N] [--unrelated N] [--seed N]

writes DIR/NAME1.ped, NAME1.info, NAME2.ped and NAME2.info (by default
examples/panel1.* and examples/panel2.*, 300 SNPs, 20 trios and 40 unrelated
samples).
"""

import argparse
import math
import os
import random

# Ancestral haplotypes are the leaves of a balanced binary tree; each SNP's
# minor allele arose on one branch and is carried by the leaves below it.
TREE_LEVELS = 4
ANCESTRAL_HAPLOTYPES = 2 ** TREE_LEVELS
SWITCH_SCALE_BP = 100000.0  # distance at which a chromosome has likely switched
MISSING_RATE = 0.02
FIRST_POSITION = 100000
MIN_SPACING_BP = 1000
MAX_SPACING_BP = 9000
# Allele code pairs (major, minor); codes 1 to 4 are the nucleotides.
ALLELE_PAIRS = [(1, 2), (1, 3), (1, 4), (2, 3), (2, 4), (3, 4), (2, 1), (3, 1), (4, 1), (3, 2),
                (4, 2), (4, 3)]


def draw_index(rng, count):
    """An integer from 0 to count-1 drawn with random() only, which gives the
    same sequence on every Python 3 version."""
    return min(int(rng.random() * count), count - 1)


def simulate_snps(rng, snp_count):
    positions = []
    position = FIRST_POSITION
    for _ in range(snp_count):
        positions.append(position)
        position += MIN_SPACING_BP + draw_index(rng, MAX_SPACING_BP - MIN_SPACING_BP)
    alleles = [ALLELE_PAIRS[draw_index(rng, len(ALLELE_PAIRS))] for _ in range(snp_count)]
    # A branch is (level, index): the clade of the leaves a with a >> level == index,
    # 2 ** level leaves in all; the root (the whole tree) is not a branch.
    branches = [(level, index) for level in range(TREE_LEVELS)
                for index in range(2 ** (TREE_LEVELS - level))]
    snp_branches = [branches[draw_index(rng, len(branches))] for _ in range(snp_count)]
    # ancestral[a][j] is True where ancestral haplotype a carries the minor allele.
    ancestral = [[a >> level == index for (level, index) in snp_branches]
                 for a in range(ANCESTRAL_HAPLOTYPES)]
    return positions, alleles, ancestral


def founder_chromosome(rng, positions, ancestral):
    source = draw_index(rng, ANCESTRAL_HAPLOTYPES)
    chromosome = []
    for j, position in enumerate(positions):
        if j > 0:
            switch = 1.0 - math.exp(-(position - positions[j - 1]) / SWITCH_SCALE_BP)
            if rng.random() < switch:
                source = draw_index(rng, ANCESTRAL_HAPLOTYPES)
        chromosome.append(ancestral[source][j])
    return chromosome


def transmitted_chromosome(rng, parent):
    """One chromosome of a parent, with a crossover at a random SNP half of
    the time."""
    first, second = parent if rng.random() < 0.5 else (parent[1], parent[0])
    if rng.random() < 0.5:
        return list(first)
    crossover = draw_index(rng, len(first))
    return first[:crossover] + second[crossover:]


def simulate_samples(rng, positions, ancestral, trio_count, unrelated_count):
    """Pedigree lines (family, individual, father, mother, sex) with their two
    chromosomes, trios first."""
    samples = []
    for t in range(1, trio_count + 1):
        family = "T%02d" % t
        father = (founder_chromosome(rng, positions, ancestral),
                  founder_chromosome(rng, positions, ancestral))
        mother = (founder_chromosome(rng, positions, ancestral),
                  founder_chromosome(rng, positions, ancestral))
        child = (transmitted_chromosome(rng, father), transmitted_chromosome(rng, mother))
        samples.append(((family, family + "_F", "0", "0", "1"), father))
        samples.append(((family, family + "_M", "0", "0", "2"), mother))
        child_sex = "1" if rng.random() < 0.5 else "2"
        samples.append(((family, family + "_C", family + "_F", family + "_M", child_sex), child))
    for u in range(1, unrelated_count + 1):
        family = "U%02d" % u
        chromosomes = (founder_chromosome(rng, positions, ancestral),
                       founder_chromosome(rng, positions, ancestral))
        sex = "1" if rng.random() < 0.5 else "2"
        samples.append(((family, family + "_1", "0", "0", sex), chromosomes))
    return samples


def genotype_calls(rng, samples, alleles):
    """Allele codes per sample and SNP: (0, 0) for a missing call."""
    calls = []
    for _, (chrom1, chrom2) in samples:
        row = []
        for j, (major, minor) in enumerate(alleles):
            if rng.random() < MISSING_RATE:
                row.append((0, 0))
            else:
                row.append((minor if chrom1[j] else major, minor if chrom2[j] else major))
        calls.append(row)
    return calls


def array_subset(rng, snp_count):
    """Every third SNP, a tenth of them left out as an array's design would."""
    return [j for j in range(0, snp_count, 3) if rng.random() >= 0.1]


def write_panel(path_base, names, positions, samples, calls, snp_indices):
    with open(path_base + ".info", "w") as info:
        for j in snp_indices:
            info.write("%s\t%d\n" % (names[j], positions[j]))
    with open(path_base + ".ped", "w") as ped:
        for (pedigree, _), row in zip(samples, calls):
            family, individual, father, mother, sex = pedigree
            fields = [family, individual, father, mother, sex, "1"]
            for j in snp_indices:
                fields.append("%d %d" % row[j])
            ped.write(" ".join(fields) + "\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--out-dir", default=os.path.dirname(os.path.abspath(__file__)))
    parser.add_argument("--prefix", default="panel")
    parser.add_argument("--snps", type=int, default=300)
    parser.add_argument("--trios", type=int, default=20)
    parser.add_argument("--unrelated", type=int, default=40)
    parser.add_argument("--seed", type=int, default=20240611)
    args = parser.parse_args()

    rng = random.Random(args.seed)
    positions, alleles, ancestral = simulate_snps(rng, args.snps)
    samples = simulate_samples(rng, positions, ancestral, args.trios, args.unrelated)
    calls = genotype_calls(rng, samples, alleles)
    names = ["rs%d" % (100001 + j) for j in range(args.snps)]
    subset = array_subset(rng, args.snps)

    os.makedirs(args.out_dir, exist_ok=True)
    base = os.path.join(args.out_dir, args.prefix)
    write_panel(base + "1", names, positions, samples, calls, list(range(args.snps)))
    write_panel(base + "2", names, positions, samples, calls, subset)
    print("Wrote %s1.ped/.info (%d SNPs) and %s2.ped/.info (%d SNPs), %d samples"
          % (base, args.snps, base, len(subset), len(samples)))


if __name__ == "__main__":
    main()
