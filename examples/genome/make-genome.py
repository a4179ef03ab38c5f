#!/usr/bin/env python3
"""Writes the small genome of the workflow demo and its tests: two
chromosomes of SNPs in LD blocks (a mosaic of a few founder haplotypes), two
populations of 24 samples, each with a few trios (father, mother, child: the
child carries one haplotype of each parent, with a crossover), their pedigree
as a PLINK .fam, a sample-to-population table (samples.tsv), and two arrays:
arrayA (every fourth SNP, as positions) and arrayB (every seventh SNP, as a
BED file, with no site between 40 kb and 260 kb of chromosome 1, a gap wider
than a shard of the tests). The genotypes are unphased, as genotyping gives
them; a few indels beside the SNPs are skipped by the converter.
Deterministic: the same files on every run. Needs bcftools.

    examples/genome/make-genome.py examples/genome
"""
import os
import random
import subprocess
import sys

CHROMOSOMES = {"1": (300000, 320), "2": (250000, 240)}  # length, SNPs
FOUNDERS = 6
POPULATIONS = {"popA": (0, 4), "popB": (FOUNDERS - 1, 3)}  # founder bias, trios
SAMPLES_PER_POPULATION = 24


def samples_and_families():
    """(population, family, sample, father, mother) per sample, parents first."""
    rows = []
    for population, (_, trios) in POPULATIONS.items():
        prefix = population[-1]
        for t in range(1, trios + 1):
            family = f"{prefix}F{t}"
            father, mother = f"{prefix}{t:02d}F", f"{prefix}{t:02d}M"
            rows.append((population, family, father, "0", "0"))
            rows.append((population, family, mother, "0", "0"))
            rows.append((population, family, f"{prefix}{t:02d}C", father, mother))
        for u in range(SAMPLES_PER_POPULATION - 3 * trios):
            name = f"{prefix}{u + 1:02d}U"
            rows.append((population, name, name, "0", "0"))
    return rows


def main(out):
    rng = random.Random(24)
    rows = samples_and_families()
    names = [r[2] for r in rows]
    lines = ["##fileformat=VCFv4.2"]
    for chrom, (length, _) in CHROMOSOMES.items():
        lines.append(f"##contig=<ID={chrom},length={length}>")
    lines.append('##FORMAT=<ID=GT,Number=1,Type=String,Description="Genotype">')
    lines.append("#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT\t" + "\t".join(names))
    body = {c: [] for c in CHROMOSOMES}
    array_a, array_b = [], []
    for chrom, (length, count) in CHROMOSOMES.items():
        positions = sorted(rng.sample(range(1000, length - 1000), count))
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

        def transmitted(pair):
            cut = rng.randrange(len(positions))
            first = rng.randrange(2)
            return pair[first][:cut] + pair[1 - first][cut:]

        haplotypes = {}
        for population, family, sample, father, mother in rows:
            if father == "0":
                bias = POPULATIONS[population][0]
                haplotypes[sample] = (haplotype(bias), haplotype(bias))
            else:
                haplotypes[sample] = (transmitted(haplotypes[father]), transmitted(haplotypes[mother]))
        for k, pos in enumerate(positions):
            ref, alt = rng.sample("ACGT", 2)
            calls = []
            for sample in names:
                a, b = haplotypes[sample][0][k], haplotypes[sample][1][k]
                calls.append("./." if rng.random() < 0.01 else f"{min(a, b)}/{max(a, b)}")
            body[chrom].append(f"{chrom}\t{pos}\trs{chrom}_{pos}\t{ref}\t{alt}\t.\tPASS\t.\tGT\t" + "\t".join(calls))
            if k % 4 == 1:
                array_a.append(f"{chrom}\t{pos}")
            if k % 7 == 3 and not (chrom == "1" and 40000 <= pos < 260000):
                array_b.append(f"{chrom}\t{pos - 1}\t{pos}")
            if k % 50 == 25:
                # An indel beside the SNP: the converter skips it.
                body[chrom].append(f"{chrom}\t{pos}\t.\t{ref}\t{ref}T\t.\tPASS\t.\tGT\t" +
                                   "\t".join("0/0" for _ in names))
    for chrom in CHROMOSOMES:
        path = f"{out}/chr{chrom}.vcf"
        with open(path, "w") as vcf:
            vcf.write("\n".join(lines + body[chrom]) + "\n")
        subprocess.run(["bcftools", "view", "--no-version", "-Oz", "-o", path + ".gz", path], check=True)
        subprocess.run(["bcftools", "index", "-f", "-t", path + ".gz"], check=True)
        os.remove(path)
    for population in POPULATIONS:
        with open(f"{out}/{population}.txt", "w") as pop:
            pop.write("\n".join(r[2] for r in rows if r[0] == population) + "\n")
    with open(f"{out}/samples.tsv", "w") as table:
        table.write("sample\tpop\tsuper_pop\n")
        for population, _, sample, _, _ in rows:
            table.write(f"{sample}\t{population}\tALL\n")
    with open(f"{out}/families.fam", "w") as fam:
        for _, family, sample, father, mother in rows:
            fam.write(f"{family} {sample} {father} {mother} 0 -9\n")
    with open(f"{out}/arrayA.pos", "w") as sites:
        sites.write("\n".join(array_a) + "\n")
    with open(f"{out}/arrayB.bed", "w") as sites:
        sites.write("\n".join(array_b) + "\n")


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else ".")
