// The allele derivation of a genotype SNP by vector kernels: the codes of
// its genotypes counted against the two codes met first, so that the common
// SNP (at most two codes) needs no walk call by call. Where a third code is
// met the derivation is CountAlleles itself, which raises its failure.
#pragma once

#include <cstddef>
#include <vector>

#include "SnpData/cpu/KernelChoice.h"
#include "SnpData/SnpData.h"

namespace orvsnp {

/*
 * CountAlleles(geno, NUCLEOTIDE_N, allele1, allele2), bit for bit: the same
 * labels, the same frequency, the same failure with allele1 and allele2 as
 * its count leaves them. With at most two codes besides NUCLEOTIDE_N, the
 * first code met (hap1 before hap2, genotype after genotype) is a, the first
 * other one b; the count is then the number of codes a and b, whatever their
 * order, and the labels follow from a, b and the two numbers alone.
 */
double CountGenotypeAlleles(const std::vector<CGenotype>& geno, char& allele1, char& allele2);
// The same with the kernel of a chosen level; precondition (checked): this
// CPU runs it.
double CountGenotypeAlleles(const std::vector<CGenotype>& geno, char& allele1, char& allele2,
                            KernelLevel level);

// The level of the kernel that counts the codes in this run, for --version.
const char* AlleleCountKernelName();

// For tests that run whole readings at each level, one at a time: the level
// whose kernel CountGenotypeAlleles runs from now on (precondition, checked:
// this CPU runs it); returns the level it ran before.
KernelLevel SetAlleleCountLevel(KernelLevel level);

}  // namespace orvsnp
