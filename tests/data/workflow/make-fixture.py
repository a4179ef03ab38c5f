#!/usr/bin/env python3
"""Writes the small genome of the workflow tests: two chromosomes of phased
SNPs in LD blocks (a mosaic of a few founder haplotypes), 40 samples in two
populations of 20, and two arrays of sites. Deterministic: the same files on
every run.

    tests/data/workflow/make-fixture.py tests/data/workflow
"""
import random
import sys

SNPS_PER_CHROM = 240
FOUNDERS = 6


def main(out):
    rng = random.Random(19)
    samples = [f"A{i:02d}" for i in range(20)] + [f"B{i:02d}" for i in range(20)]
    lines = ["##fileformat=VCFv4.2"]
    chroms = {"1": 300000, "2": 250000}
    for chrom, length in chroms.items():
        lines.append(f"##contig=<ID={chrom},length={length}>")
    lines.append('##FORMAT=<ID=GT,Number=1,Type=String,Description="Genotype">')
    lines.append("#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT\t" + "\t".join(samples))
    array_a, array_b = [], []
    for chrom in chroms:
        positions = sorted(rng.sample(range(1000, 200000), SNPS_PER_CHROM))
        founders = [[rng.randint(0, 1) for _ in positions] for _ in range(FOUNDERS)]

        def haplotype(bias):
            h, source = [], rng.randrange(FOUNDERS)
            for k in range(len(positions)):
                if rng.random() < 0.04:
                    source = rng.randrange(FOUNDERS) if rng.random() < 0.5 else bias
                allele = founders[source][k]
                if rng.random() < 0.02:
                    allele = 1 - allele
                h.append(allele)
            return h

        haplotypes = []
        for s in samples:
            bias = 0 if s.startswith("A") else FOUNDERS - 1
            haplotypes.append((haplotype(bias), haplotype(bias)))
        for k, pos in enumerate(positions):
            ref, alt = rng.sample("ACGT", 2)
            calls = []
            for a, b in haplotypes:
                calls.append("./." if rng.random() < 0.01 else f"{a[k]}|{b[k]}")
            lines.append(f"{chrom}\t{pos}\trs{chrom}_{pos}\t{ref}\t{alt}\t.\tPASS\t.\tGT\t" + "\t".join(calls))
            if k % 4 == 1:
                array_a.append(f"{chrom}\t{pos}")
            if k % 6 == 3:
                array_b.append(f"{chrom}\t{pos}")
    with open(f"{out}/genome.vcf", "w") as vcf:
        vcf.write("\n".join(lines) + "\n")
    with open(f"{out}/popA.txt", "w") as pop:
        pop.write("\n".join(s for s in samples if s.startswith("A")) + "\n")
    with open(f"{out}/popB.txt", "w") as pop:
        pop.write("\n".join(s for s in samples if s.startswith("B")) + "\n")
    with open(f"{out}/arrayA.pos", "w") as sites:
        sites.write("\n".join(array_a) + "\n")
    with open(f"{out}/arrayB.pos", "w") as sites:
        sites.write("\n".join(array_b) + "\n")


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else ".")
