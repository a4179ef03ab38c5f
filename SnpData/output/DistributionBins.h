// The two binnings of r2 into histograms. Their edge rules differ on purpose,
// and each report keeps its own:
//
// - HighestBinBelow (the two-panel and pairwise distribution tables): an
//   entry holds its bin's lower edge; a value lies in the highest bin whose
//   edge is strictly below it, so bin i takes (edge_i, edge_i+1], the last
//   bin everything above its edge, and a value at or below the first edge
//   (an r2 of 0) lies in no bin (-1).
// - BinOf (the best-tag histogram of the pairwise run): bin k of width w
//   takes (k * w, (k + 1) * w], except that bin 0 also takes 0, and a value
//   a rounding step above 1 still lands in the last bin; every best r2 is
//   counted. It divides by the width rather than comparing with edges, so a
//   value at an edge may land one bin higher: BinOf(0.07, 0.01, 100) is 7
//   (0.07 / 0.01 rounds above 7), where HighestBinBelow puts 0.07 in bin 6.
#pragma once

#include "SnpData/SnpData.h"

namespace orvsnp {

// The highest bin of a distribution table (entries holding their bins'
// lower edges, ascending) whose edge lies strictly below rsq, or -1 when
// there is none. The plain form scans the bins from the last; the other
// starts from rsq times the number of bins, with the same result.
int HighestBinBelow(const vPairDouble& table, double rsq);
int HighestBinBelowPlain(const vPairDouble& table, double rsq);

// The bin of a best r2 in a histogram of binCount bins of width binWidth.
// Precondition (checked): 0 <= bestRsq <= binCount * binWidth, up to a
// rounding step.
int BinOf(double bestRsq, double binWidth, int binCount);

}  // namespace orvsnp
