#!/usr/bin/env python3
"""The pairwise run of one shard for one population and array: writes the
parameter file, runs tagreach --counts on CPUs of its own and moves the
shard's list, distribution and counts into place.

A shard whose test panel holds no array SNP (no array site within one window
of the shard) is run against a placeholder test panel of one SNP more than a
window beyond every reference SNP: each reference SNP is then reported
untagged (best r2 0), as one run over the chromosome reports it. A shard
without reference SNPs writes empty files, which the pool leaves out.
"""
import argparse
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cpu_slots  # noqa: E402

PLACEHOLDER = "untagged_placeholder"


def panel_counts(table):
    """(population, panel) -> SNP count from the converter's panels.tsv."""
    counts = {}
    with open(table) as lines:
        for line in lines:
            cells = line.rstrip("\n").split("\t")
            if len(cells) >= 3 and cells[2].isdigit():
                counts[(cells[0], cells[1])] = int(cells[2])
    return counts


def panel_files(prefix):
    """The genotype and SNP files of a panel: .bed/.bim or .ped/.info."""
    if os.path.exists(prefix + ".bed"):
        return prefix + ".bed", prefix + ".bim"
    return prefix + ".ped", prefix + ".info"


def write_placeholder(ref_genotypes, ref_snps, window, out):
    """One SNP, every sample heterozygous (so it passes any frequency
    filter), placed beyond the window of every reference SNP; in the
    reference panel's format. Returns its genotype and SNP files."""
    binary = ref_genotypes.endswith(".bed")
    last, chrom = 0, "0"
    with open(ref_snps) as snps:
        for line in snps:
            cells = line.split()
            if binary and len(cells) >= 4:
                chrom, last = cells[0], max(last, int(cells[3]))
            elif not binary and len(cells) >= 2:
                last = max(last, int(cells[1]))
    position = last + int(window) + 1
    if binary:
        fam = ref_genotypes[:-4] + ".fam"
        shutil.copyfile(fam, out + ".fam")
        with open(fam) as lines:
            samples = sum(1 for line in lines if line.strip())
        codes = bytearray(b"\xaa" * (samples // 4))  # 10: heterozygous
        if samples % 4:
            codes.append(sum(2 << (2 * k) for k in range(samples % 4)))
        with open(out + ".bed", "wb") as bed:
            bed.write(b"\x6c\x1b\x01" + bytes(codes))
        with open(out + ".bim", "w") as bim:
            bim.write(f"{chrom}\t{PLACEHOLDER}\t0\t{position}\tA\tC\n")
        return out + ".bed", out + ".bim"
    with open(ref_genotypes) as ped, open(out + ".ped", "w") as placeholder:
        for line in ped:
            cells = line.split()
            if cells:
                placeholder.write(" ".join(cells[:6]) + " 1 2\n")
    with open(out + ".info", "w") as info:
        info.write(f"{PLACEHOLDER}\t{position}\n")
    return out + ".ped", out + ".info"


def main():
    parser = argparse.ArgumentParser()
    for name in ("shard-dir", "population", "array", "shard", "window", "maf-reference",
                 "maf-array", "skipself", "freepass", "tagreach", "lock-dir", "work",
                 "counts", "lst", "ecdf", "log"):
        parser.add_argument("--" + name, required=True)
    parser.add_argument("--threads", type=int, required=True)
    a = parser.parse_args()

    shutil.rmtree(a.work, ignore_errors=True)
    os.makedirs(a.work)
    prefix = os.path.join(a.shard_dir, "panel")
    counts = panel_counts(prefix + ".panels.tsv")
    if counts.get((a.population, "ref"), 0) == 0:
        for path in (a.counts, a.lst, a.ecdf, a.log):
            open(path, "w").close()
        shutil.rmtree(a.work)
        return
    ref = panel_files(f"{prefix}.{a.population}.ref")
    test = panel_files(f"{prefix}.{a.population}.{a.array}")
    if counts.get((a.population, a.array), 0) == 0 or not os.path.exists(test[0]):
        test = write_placeholder(ref[0], ref[1], a.window, os.path.join(a.work, "untagged"))
    lines = [
        f"window={a.window}", f"maf1={a.maf_reference}", f"maf2={a.maf_array}", "verbose=0",
        f"skipself={a.skipself}", f"freepass={a.freepass}", "AllPairRsq=0",
        f"ResultFileBase={a.work}/run", f"ECDFFileBase={a.work}/run", "number=1", a.shard,
        f"{ref[0]} {test[0]}", f"{ref[1]} {test[1]}",
    ]
    for line in lines:
        if len(line) > 254:
            sys.exit(f"a parameter-file line is longer than 254 characters: {line}"
                     " (choose a shorter output folder)")
    with open(os.path.join(a.work, "run.par"), "w") as par:
        par.write("\n".join(lines) + "\n")

    cpus, locks = cpu_slots.take(a.threads, a.lock_dir)
    with open(a.log, "w") as log:
        if cpus:
            log.write(f"CPUs {','.join(map(str, cpus))}\n")
            log.flush()
        status = subprocess.run(
            [a.tagreach, "--counts", os.path.join(a.work, "run.par")], stdout=log, stderr=log,
            preexec_fn=(lambda: os.sched_setaffinity(0, cpus)) if cpus else None).returncode
    for fd in locks:
        os.close(fd)
    if status != 0:
        sys.exit(f"tagreach failed on shard {a.shard} ({a.population}, {a.array}): see {a.log}")
    os.replace(os.path.join(a.work, f"run.{a.shard}.lst.txt"), a.lst)
    os.replace(os.path.join(a.work, f"run.{a.shard}.ecdf.txt"), a.ecdf)
    os.replace(os.path.join(a.work, "run.counts.txt"), a.counts)
    shutil.rmtree(a.work)


if __name__ == "__main__":
    main()
