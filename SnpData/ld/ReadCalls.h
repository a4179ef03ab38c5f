// Genotypes held as read calls (CReadCalls): built 64 records at a time
// while a panel is read, and turned into what the estimates use: the
// alleles, the bit planes of CPackedGenotypes, or the genotypes themselves.
//
// A SNP is held this way only while its codes, besides NUCLEOTIDE_N, are at
// most two: the code met first (hap1 before hap2, record after record) and
// the code met second. Then every call is one of the three, the four words
// of each 64 records give back every code, and nothing is lost: the
// genotypes unpacked are those the reading would have stored (unphased).
#pragma once

#include <cstddef>
#include <cstdint>

#include "SnpData/SnpData.h"

namespace orvsnp {

// Words of each 64 records, in this order.
const std::size_t CALL_WORDS = 4;
const std::size_t HAP1_CALLED = 0;
const std::size_t HAP2_CALLED = 1;
const std::size_t HAP1_SECOND = 2;
const std::size_t HAP2_SECOND = 3;

/*
 * Appends the calls of the next rowCount records of a SNP, whose codes are
 * hap1[r] and hap2[r], r below rowCount (the arrays hold 64 entries; those
 * from rowCount on are not read for the codes met, and count as no-calls).
 * Precondition: the records fit the 64 that the last ones began, that is
 * calls.recordCount % 64 + rowCount <= 64. The codes met first and second
 * are taken in order. Returns false, leaving calls unusable, at a third
 * code.
 */
bool AppendCalls(CReadCalls& calls, const char* hap1, const char* hap2, std::size_t rowCount);

// Appends the calls next of the records that follow those of calls, whose
// record count is a multiple of 64: the codes met in next are met in their
// order, and next's words are taken against calls' codes. False, leaving
// calls unusable, at a third code.
bool AppendChunkCalls(CReadCalls& calls, const CReadCalls& next);

// What CountAlleles(geno, NUCLEOTIDE_N, allele1, allele2) gives for the
// genotypes the calls stand for, bit for bit (they hold no third code, so
// the count cannot fail).
double AllelesOfCalls(const CReadCalls& calls, char& allele1, char& allele2);

// The genotypes the calls stand for, into snp.geno; the calls are emptied.
void UnpackCalls(CSnpData& snp);

// The planes of CPackedGenotypes for the 64 records of word w, with the
// SNP's labels: usable, het, allele1, allele2 and the usable calls whose
// hap1 is neither label.
struct CallPlanes {
  std::uint64_t usable, het, allele1, allele2, unlabelled;
};
CallPlanes PlanesOfCalls(const CReadCalls& calls, std::size_t w, char allele1, char allele2);

}  // namespace orvsnp
