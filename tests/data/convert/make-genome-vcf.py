#!/usr/bin/env python3
"""Writes a small simulated genome for the shard and workflow tests.

  genome.vcf.gz (+ .tbi)  contigs 1 and 2, 64 samples of two populations
                          (A1..A32, B1..B32), phased calls with about 1%
                          missing (./.); chromosome 1 holds 160 SNPs on
                          10 kb - 1.5 Mb, chromosome 2 holds 100 SNPs on
                          20 kb - 1 Mb, plus one indel and one multi-allelic
                          record each
  genome.fam              the pedigree: A3 is the child of A1 and A2, B3 of
                          B1 and B2 (Mendel-consistent calls)
  genome-popA.samples     the samples of population A, one per line
  genome-popB.samples     the samples of population B
  genome-arrayA.pos       array A: every third SNP, as "CHROM<TAB>POS"
  genome-arrayA.ids       array A again, as the SNPs' IDs
  genome-arrayB.bed       array B: another set of SNPs, as BED lines
                          (0-based) on contigs named chr1 and chr2

Chromosome 1 has records close to 500,000 and 1,000,000, the shard
boundaries of the tests: at 499,999, two at 500,000 (rs1_500000a and
rs1_500000b) and at 500,001, with array SNPs 50 kb away on both sides.
Haplotypes are mosaics of a few founder haplotypes per population, so
nearby SNPs are in linkage disequilibrium that decays with distance.

Needs bgzip and tabix (Debian: tabix). Run from anywhere:
    tests/data/convert/make-genome-vcf.py
"""

import os
import random
import subprocess

HERE = os.path.dirname(os.path.abspath(__file__))
BASES = "ACGT"
FOUNDERS = 6
SWITCH_PER_BP = 1.0 / 150000
MISSING = 0.01


def positions(rng, count, first, last, fixed):
    chosen = set(fixed)
    while len(chosen) < count:
        chosen.add(rng.randint(first, last))
    return sorted(chosen)


def founder_alleles(rng, snp_count):
    """Per population, FOUNDERS haplotypes of 0/1 alleles."""
    return [[[1 if rng.random() < freq else 0 for freq in frequencies]
             for _ in range(FOUNDERS)]
            for frequencies in [[rng.uniform(0.05, 0.95) for _ in range(snp_count)]
                                for _ in range(2)]]


def mosaic(rng, founders, where):
    """One haplotype copied from founders, switching with distance."""
    source = rng.randrange(FOUNDERS)
    alleles = []
    for k, pos in enumerate(where):
        if k > 0 and rng.random() < (pos - where[k - 1]) * SWITCH_PER_BP:
            source = rng.randrange(FOUNDERS)
        allele = founders[source][k]
        if rng.random() < 0.01:
            allele = 1 - allele
        alleles.append(allele)
    return alleles


def chromosome(rng, name, where, samples, trios):
    founders = founder_alleles(rng, len(where))
    haps = {}
    for sample in samples:
        population = 0 if sample.startswith("A") else 1
        haps[sample] = (mosaic(rng, founders[population], where),
                        mosaic(rng, founders[population], where))
    for child, father, mother in trios:
        haps[child] = (haps[father][rng.randrange(2)][:], haps[mother][rng.randrange(2)][:])
    records = []
    for k, pos in enumerate(where):
        ref = rng.choice(BASES)
        alt = rng.choice([b for b in BASES if b != ref])
        snp_id = "rs%s_%d" % (name, pos)
        if name == "1" and pos == 500000:
            snp_id = "rs1_500000a"
        cells = []
        for sample in samples:
            if rng.random() < MISSING and sample not in [s for t in trios for s in t]:
                cells.append("./.")
            else:
                cells.append("%d|%d" % (haps[sample][0][k], haps[sample][1][k]))
        records.append((pos, snp_id, ref, alt, cells))
        if name == "1" and pos == 500000:
            # A second SNP at the same position: it sorts after the first by name.
            alt2 = next(b for b in BASES if b not in (ref, alt))
            cells2 = ["%d|%d" % (1 - haps[s][0][k], haps[s][1][k]) for s in samples]
            records.append((pos, "rs1_500000b", ref, alt2, cells2))
    # Records the converter skips.
    indel_pos = where[len(where) // 3] + 1
    multi_pos = where[2 * len(where) // 3] + 1
    records.append((indel_pos, "indel_%s" % name, "AT", "A", ["0|1"] * len(samples)))
    records.append((multi_pos, "multi_%s" % name, "G", "A,C", ["0|2"] * len(samples)))
    records.sort(key=lambda r: r[0])
    return records


def main():
    rng = random.Random(20261221)
    samples = ["A%d" % i for i in range(1, 33)] + ["B%d" % i for i in range(1, 33)]
    trios = [("A3", "A1", "A2"), ("B3", "B1", "B2")]
    layout = {
        "1": positions(rng, 160, 10000, 1500000,
                       [450000, 499999, 500000, 500001, 550000, 950000, 999999, 1000000]),
        "2": positions(rng, 100, 20000, 1000000, []),
    }
    lines = [
        "##fileformat=VCFv4.2\n",
        "##source=tests/data/convert/make-genome-vcf.py\n",
        "##contig=<ID=1,length=2000000>\n",
        "##contig=<ID=2,length=1500000>\n",
        '##FORMAT=<ID=GT,Number=1,Type=String,Description="Genotype">\n',
        "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT\t" + "\t".join(samples) + "\n",
    ]
    array_a, array_b = [], []
    for name in ("1", "2"):
        snps = 0
        for pos, snp_id, ref, alt, cells in chromosome(rng, name, layout[name], samples, trios):
            lines.append("\t".join([name, str(pos), snp_id, ref, alt, ".", "PASS", ".", "GT"]
                                   + cells) + "\n")
            if len(ref) != 1 or len(alt) != 1:
                continue
            near_boundary = pos in (450000, 550000, 950000)
            if snps % 3 == 0 or near_boundary:
                array_a.append((name, pos, snp_id))
            if snps % 4 == 1 or near_boundary:
                array_b.append((name, pos, snp_id))
            snps += 1
    path = os.path.join(HERE, "genome.vcf")
    with open(path, "w") as out:
        out.write("".join(lines))
    subprocess.run(["bgzip", "-f", path], check=True)
    subprocess.run(["tabix", "-f", "-p", "vcf", path + ".gz"], check=True)

    def write(name, text):
        with open(os.path.join(HERE, name), "w") as out:
            out.write(text)

    write("genome.fam", "".join(
        "%s %s %s %s 0 0\n" % (("FA" if s[0] == "A" else "FB"), s,
                               next((t[1] for t in trios if t[0] == s), "0"),
                               next((t[2] for t in trios if t[0] == s), "0"))
        for s in samples))
    write("genome-popA.samples", "".join(s + "\n" for s in samples if s[0] == "A"))
    write("genome-popB.samples", "".join(s + "\n" for s in samples if s[0] == "B"))
    write("genome-arrayA.pos", "# array A: CHROM POS\n"
          + "".join("%s\t%d\n" % (c, p) for c, p, _ in array_a))
    write("genome-arrayA.ids", "".join(i + "\n" for _, _, i in array_a))
    write("genome-arrayB.bed", "track name=arrayB\n"
          + "".join("chr%s\t%d\t%d\t%s\n" % (c, p - 1, p, i) for c, p, i in array_b))


if __name__ == "__main__":
    main()
