// The bin of an r2 value in a distribution table whose entries hold the
// lower edges i / nBins of their bins.
#include "tagreach/TagReach.h"

int HighestBinBelowPlain(const orvsnp::vPairDouble& table, double rsq) {
  for (int i = static_cast<int>(table.size()) - 1; i >= 0; --i)
    if (table[i].first < rsq) return i;
  return -1;
}

int HighestBinBelow(const orvsnp::vPairDouble& table, double rsq) {
  const int binCount = static_cast<int>(table.size());
  if (binCount == 0 || !(rsq > table[0].first)) return -1;
  // A first guess from the scaled value, settled by the very comparisons
  // with the edges.
  const double scaled = rsq * binCount;
  int bin = scaled < binCount ? static_cast<int>(scaled) : binCount - 1;
  while (bin + 1 < binCount && table[bin + 1].first < rsq) ++bin;
  while (bin >= 0 && !(table[bin].first < rsq)) --bin;
  return bin;
}
