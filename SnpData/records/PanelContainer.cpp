// The panel container and its minor-allele-frequency filter.
#include <string>

#include "SnpData/SnpData.h"

namespace orvsnp {

CSnpPanel::CSnpPanel() {}

// Sorts the positions of snp (or, on a panel without genotype SNPs, of haplo)
// into keep and drop; a SNP is dropped when threshold > maf. Both lists come
// out ascending. Returns the number dropped.
int CSnpPanel::highMAF(double threshold, std::vector<int>& keep, std::vector<int>& drop) {
  keep.clear();
  drop.clear();
  int dropped = 0;
  auto sortOut = [&](int position, double maf) {
    if (threshold > maf) {
      drop.push_back(position);
      ++dropped;
    } else {
      keep.push_back(position);
    }
  };
  if (!snp.empty()) {
    for (size_t i = 0; i < snp.size(); ++i) sortOut(static_cast<int>(i), snp[i].maf);
  } else {
    for (size_t i = 0; i < haplo.size(); ++i) sortOut(static_cast<int>(i), haplo[i].maf);
  }
  return dropped;
}

// Erases the listed SNPs from snp. The list must be ascending, free of
// repeats and within snp, as highMAF makes it; any other list fails before
// anything is erased, since erasing by it would remove the wrong SNPs.
int CSnpPanel::dropSNPs(std::vector<int>& drop) {
  for (size_t i = 0; i < drop.size(); ++i) {
    const bool inRange = drop[i] >= 0 && static_cast<size_t>(drop[i]) < snp.size();
    const bool ascending = i == 0 || drop[i - 1] < drop[i];
    if (!inRange || !ascending)
      throw CFailure("dropSNPs: SNP positions to drop must be ascending, distinct and below " +
                     std::to_string(snp.size()) + "; got " + std::to_string(drop[i]) +
                     " at entry " + std::to_string(i));
  }
  // Erase in one pass, keeping the order of the rest.
  size_t write = 0;
  size_t next = 0;
  for (size_t read = 0; read < snp.size(); ++read) {
    if (next < drop.size() && static_cast<size_t>(drop[next]) == read) {
      ++next;
      continue;
    }
    if (write != read) snp[write] = std::move(snp[read]);
    ++write;
  }
  snp.resize(write);
  return 0;
}

}  // namespace orvsnp
