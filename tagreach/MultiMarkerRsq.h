// The final arithmetic of the phased r2, shared by every way of counting the
// chromosomes (the plain per-sample count and any faster one).
#pragma once

// r2 between two two-allele markers from the counts of chromosomes carrying
// each allele pair: c11 (first allele at both), c12 (first at the first
// marker, second at the other), c21, c22. Frequencies are the counts over
// their sum N; r2 = D^2 / (product of the four marginal frequencies) with
// D = p11*p22 - p12*p21. Returns 0 where that is 0/0: no chromosome counted,
// or one marker showing a single allele.
double RsqFromHaplotypeCounts(int c11, int c12, int c21, int c22);
