#!/usr/bin/env python3
"""Writes the example panels of examples/ as VCF files, for tagreach-convert.

  example.vcf.gz (+ .tbi)         examples/panel1.* as unphased genotypes on
                                  chromosome 10; missing calls as ./.
  example.fam                     the pedigree columns of examples/panel1.ped
  example-array.snps              the SNP names of examples/panel2.info (the
                                  array panel is a subset of panel 1)
  example-phased.vcf.gz (+ .tbi)  examples/phased.broad.* as phased genotypes
                                  on chromosome 10; the Broad file's missing
                                  alleles (h) as '.'
  example-phased.targets          the SNPs flagged as targets, and as
  example-phased.predictors       predictors, in examples/phased.broad.snps

REF is the first allele a sample carries in the panel and ALT the second; a
SNP that shows one allele only gets an ALT that no sample carries, so that it
stays a biallelic record as it is a SNP of the panel. Converting these files
back gives panels whose reports equal those of the example panels
(tests/runs/ConvertTest.cpp checks it).

Needs bgzip and tabix (Debian: tabix). Run from anywhere:
    tests/data/convert/make-example-vcfs.py
"""

import os
import subprocess

HERE = os.path.dirname(os.path.abspath(__file__))
EXAMPLES = os.path.join(HERE, "..", "..", "..", "examples")
CHROMOSOME = "10"
BASES = "ACGT"
LINKAGE_BASE = {"1": "A", "2": "C", "3": "G", "4": "T"}


def header(samples, source):
    return (
        "##fileformat=VCFv4.2\n"
        "##source=%s\n"
        "##contig=<ID=%s,length=10000000>\n"
        '##FORMAT=<ID=GT,Number=1,Type=String,Description="Genotype">\n'
        "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT\t%s\n"
        % (source, CHROMOSOME, "\t".join(samples)))


def ref_and_alt(alleles):
    """The first two different bases in order of appearance; a base not seen
    stands in for the missing second one."""
    seen = []
    for allele in alleles:
        if allele is not None and allele not in seen:
            seen.append(allele)
    if not seen:
        seen.append("A")
    if len(seen) == 1:
        seen.append(next(b for b in BASES if b != seen[0]))
    if len(seen) > 2:
        raise ValueError("more than two alleles")
    return seen[0], seen[1]


def index_of(allele, ref, alt):
    return "." if allele is None else "0" if allele == ref else "1"


def write_vcf(name, text):
    path = os.path.join(HERE, name)
    with open(path, "w") as out:
        out.write(text)
    subprocess.run(["bgzip", "-f", path], check=True)
    subprocess.run(["tabix", "-f", "-p", "vcf", path + ".gz"], check=True)


def write_genotypes():
    with open(os.path.join(EXAMPLES, "panel1.ped")) as ped:
        rows = [line.split() for line in ped if line.strip()]
    with open(os.path.join(EXAMPLES, "panel1.info")) as info:
        snps = [line.split() for line in info if line.strip()]
    samples = [row[1] for row in rows]
    lines = [header(samples, "examples/panel1.ped")]
    for k, (name, position) in enumerate(snps):
        calls = []
        for row in rows:
            pair = row[6 + 2 * k], row[7 + 2 * k]
            calls.append(tuple(LINKAGE_BASE.get(code) for code in pair))
        ref, alt = ref_and_alt([a for call in calls for a in call])
        cells = [index_of(a, ref, alt) + "/" + index_of(b, ref, alt) for a, b in calls]
        lines.append("\t".join([CHROMOSOME, position, name, ref, alt, ".", "PASS", ".", "GT"]
                               + cells) + "\n")
    write_vcf("example.vcf", "".join(lines))
    with open(os.path.join(HERE, "example.fam"), "w") as fam:
        for row in rows:
            fam.write(" ".join(row[:6]) + "\n")
    with open(os.path.join(EXAMPLES, "panel2.info")) as info, \
            open(os.path.join(HERE, "example-array.snps"), "w") as array:
        for line in info:
            if line.strip():
                array.write(line.split()[0] + "\n")


def write_phased():
    with open(os.path.join(EXAMPLES, "phased.broad.snps")) as snps:
        records = [line.split() for line in snps if line.strip()]
    with open(os.path.join(EXAMPLES, "phased.broad.haps")) as haps:
        chromosomes = [line.split() for line in haps if line.strip()]
    samples = [chromosomes[i][0] for i in range(0, len(chromosomes), 2)]
    lines = [header(samples, "examples/phased.broad.haps")]
    for k, (name, position, _, _) in enumerate(records):
        alleles = [None if c[2 + k] == "h" else c[2 + k] for c in chromosomes]
        ref, alt = ref_and_alt(alleles)
        cells = [index_of(alleles[i], ref, alt) + "|" + index_of(alleles[i + 1], ref, alt)
                 for i in range(0, len(alleles), 2)]
        lines.append("\t".join([CHROMOSOME, position, name, ref, alt, ".", "PASS", ".", "GT"]
                               + cells) + "\n")
    write_vcf("example-phased.vcf", "".join(lines))
    for column, suffix in ((2, "targets"), (3, "predictors")):
        with open(os.path.join(HERE, "example-phased." + suffix), "w") as out:
            for record in records:
                if record[column] != "0":
                    out.write(record[0] + "\n")


def main():
    write_genotypes()
    write_phased()


if __name__ == "__main__":
    main()
