#!/usr/bin/env python3
"""Writes the small phased example panel in the Broad and the Oxford layout.

The panel is made deterministically (a fixed linear congruential generator,
no library randomness), so running this script again gives the same files:

  examples/phased.broad.haps   examples/phased.broad.snps
  examples/phased.oxford.haps  examples/phased.oxford.snps

40 samples (80 chromosomes) at 60 SNPs. Each chromosome is a mosaic of a few
founder haplotypes with rare mutations, which gives the SNPs linkage
disequilibrium that fades with distance. The Broad panel writes a few alleles
as 'h' (missing) and marks some SNPs as target only or predictor only; the
Oxford panel holds the same chromosomes coded 0/1 without missing alleles.
"""

import os

SAMPLES = 40
SNPS = 60
FOUNDERS = 6
SWITCH_RATE = 0.08      # chance per SNP that a chromosome changes founder
MUTATION_RATE = 0.02    # chance per allele of taking the other allele
MISSING_RATE = 0.005    # chance per allele of 'h' in the Broad file
NUCLEOTIDES = "ACGT"


class Lcg:
    """Numerical Recipes' 32-bit linear congruential generator."""

    def __init__(self, seed):
        self.state = seed & 0xFFFFFFFF

    def uniform(self):
        self.state = (1664525 * self.state + 1013904223) & 0xFFFFFFFF
        return self.state / 4294967296.0

    def below(self, n):
        return int(self.uniform() * n)


def make_panel(rng):
    positions, alleles = [], []
    pos = 10000
    for _ in range(SNPS):
        pos += 800 + rng.below(1400)
        positions.append(pos)
        first = rng.below(4)
        second = (first + 1 + rng.below(3)) % 4
        alleles.append((NUCLEOTIDES[first], NUCLEOTIDES[second]))
    # Founder k carries allele 1 at a SNP with a frequency that varies by SNP.
    founders = []
    for _ in range(FOUNDERS):
        founders.append([0] * SNPS)
    for s in range(SNPS):
        frequency = 0.15 + 0.7 * rng.uniform()
        for k in range(FOUNDERS):
            founders[k][s] = 1 if rng.uniform() < frequency else 0
    # SNP 7 is made monomorphic so that a MAF filter has something to drop.
    for k in range(FOUNDERS):
        founders[k][7] = 0
    chromosomes = []
    for _ in range(2 * SAMPLES):
        founder = rng.below(FOUNDERS)
        codes = []
        for s in range(SNPS):
            if rng.uniform() < SWITCH_RATE:
                founder = rng.below(FOUNDERS)
            code = founders[founder][s]
            if s != 7 and rng.uniform() < MUTATION_RATE:
                code = 1 - code
            codes.append(code)
        chromosomes.append(codes)
    return positions, alleles, chromosomes


def write_broad(directory, rng, positions, alleles, chromosomes):
    with open(os.path.join(directory, "phased.broad.snps"), "w") as snps:
        for s, pos in enumerate(positions):
            # Every fourth SNP is a target only (not on the array); every
            # seventh is on the array only.
            is_target = 0 if s % 7 == 3 else 1
            is_predictor = 0 if s % 4 == 1 else 1
            snps.write("rs%d\t%d\t%d\t%d\n" % (1000 + s, pos, is_target, is_predictor))
    with open(os.path.join(directory, "phased.broad.haps"), "w") as haps:
        for c, codes in enumerate(chromosomes):
            cells = []
            for s, code in enumerate(codes):
                cells.append("h" if rng.uniform() < MISSING_RATE else alleles[s][code])
            haps.write("NA%05d T %s\n" % (c // 2 + 1, " ".join(cells)))


def write_oxford(directory, positions, alleles, chromosomes):
    with open(os.path.join(directory, "phased.oxford.snps"), "w") as snps:
        snps.write("position 0 1\n")
        for s, pos in enumerate(positions):
            snps.write("%d %s %s\n" % (pos, alleles[s][0], alleles[s][1]))
    with open(os.path.join(directory, "phased.oxford.haps"), "w") as haps:
        for codes in chromosomes:
            haps.write(" ".join(str(code) for code in codes) + "\n")


def main():
    directory = os.path.dirname(os.path.abspath(__file__))
    rng = Lcg(20240611)
    positions, alleles, chromosomes = make_panel(rng)
    write_broad(directory, rng, positions, alleles, chromosomes)
    write_oxford(directory, positions, alleles, chromosomes)


if __name__ == "__main__":
    main()
