// The two binnings of r2 side by side; DistributionBins.h states their edge
// rules.
#include "SnpData/output/DistributionBins.h"

#include <cmath>

namespace orvsnp {

int HighestBinBelowPlain(const vPairDouble& table, double rsq) {
  for (int i = static_cast<int>(table.size()) - 1; i >= 0; --i)
    if (table[i].first < rsq) return i;
  return -1;
}

int HighestBinBelow(const vPairDouble& table, double rsq) {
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

int BinOf(double bestRsq, double binWidth, int binCount) {
  const int k = static_cast<int>(std::ceil(bestRsq / binWidth));
  int bin = k == 0 ? 0 : k - 1;
  if (bin == binCount) bin = binCount - 1;
  Require((bin >= 0) && (bin < binCount), "(bin >= 0) && (bin < nBins)");
  return bin;
}

}  // namespace orvsnp
