// The final arithmetic of the phased r2, shared by every way of counting the
// chromosomes (the plain per-sample count and any faster one).
#pragma once

#include "SnpData/RunSupport.h"

// r2 between two two-allele markers from the counts of chromosomes carrying
// each allele pair: c11 (first allele at both), c12 (first at the first
// marker, second at the other), c21, c22. Frequencies are the counts over
// their sum N; r2 = D^2 / (product of the four marginal frequencies) with
// D = p11*p22 - p12*p21. Returns 0 where that is 0/0: no chromosome counted,
// or one marker showing a single allele.
double RsqFromHaplotypeCounts(int c11, int c12, int c21, int c22);

// Chromosome totals below this keep every product of
// RsqFromHaplotypeCountsCannotExceed exact in double precision.
const int EXACT_BOUND_COUNT_LIMIT = 1 << 26;

/*
 * Whether RsqFromHaplotypeCounts(a, row1 - a, c, row2 - c) is certainly not
 * above floor, decided without its divisions, so that a search for the
 * largest r2 can pass over counts that cannot win. The table's rows (the
 * first marker's alleles) hold row1 and row2 chromosomes, of which a and c
 * carry the second marker's first allele. True when a marginal count is 0
 * (the value is then 0) or when the value is below floor; false whenever it
 * might exceed floor. The answer is the same for the table with its columns
 * swapped (row1 - a, a, row2 - c, c).
 *
 * Why it holds: with u = 2^-53, each rounded frequency is within a factor
 * (1 +- u) of its count over N, so the rounded D differs from Dint / N^2
 * (Dint = a*row2 - c*row1, the same as c11*c22 - c12*c21) by at most about
 * 3u/4 + u|D| (c11*c22 + c12*c21 is at most N^2 / 4), and the rounded
 * denominator is at least M / N^4 * (1 - u)^11 (M: the product of the four
 * marginal counts). The value is therefore at most
 * (|Dint| + N^2 * 2^-52)^2 / M * (1 + 16u). The test asks for a margin of
 * 2^-40, far above that factor and the five roundings of the test itself
 * (every other operation here is exact).
 *
 * Real is double, or a GCC vector of doubles, whose lanes are decided alike
 * (the result is then a vector of lane masks).
 * Preconditions: floor >= 0; a, c, row1, row2 whole numbers with
 * 0 <= a <= row1, 0 <= c <= row2 and row1 + row2 < EXACT_BOUND_COUNT_LIMIT.
 */
// Always inlined, so that a vector caller compiled for AVX keeps the lanes in
// its registers and no call passes a vector.
template <typename Real>
TAGREACH_ALWAYS_INLINE auto RsqFromHaplotypeCountsCannotExceed(Real a, Real c, Real row1, Real row2, Real floor) {
  const Real n = row1 + row2;
  const Real d = a * row2 - c * row1;
  const Real bound = (d < 0 ? -d : d) + n * n * 0x1p-52;
  const Real rows = row1 * row2;
  const Real column = a + c;
  const Real columns = column * (n - column);
  return (rows == 0) | (columns == 0) | (bound * bound * (1 + 0x1p-40) < floor * rows * columns);
}
