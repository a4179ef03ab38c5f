// The panel container and its operations: the minor-allele-frequency filter
// and the removal, selection and ordering of its SNPs.
#include <algorithm>
#include <cstddef>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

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

// Moves the records at the positions of keep to the front of haplo, in
// their order, and drops the rest: a genome-wide panel is never held twice.
// Precondition (checked): keep ascends, without repeats, within haplo.
void CSnpPanel::KeepRecords(const std::vector<int>& keep) {
  for (std::size_t k = 0; k < keep.size(); ++k) {
    Require(keep[k] >= 0 && static_cast<std::size_t>(keep[k]) >= k &&
                static_cast<std::size_t>(keep[k]) < haplo.size() &&
                (k == 0 || keep[k - 1] < keep[k]),
            "keep ascends within haplo");
    const std::size_t from = static_cast<std::size_t>(keep[k]);
    if (from != k) haplo[k] = std::move(haplo[from]);
  }
  haplo.erase(haplo.begin() + static_cast<std::ptrdiff_t>(keep.size()), haplo.end());
}

// Sorts haplo stably by CHaploLess. The order is found on a list of
// indices and then applied by moving each record once along its cycle, so
// that no second list of records is held.
void CSnpPanel::SortByPosition() {
  std::vector<std::size_t> order(haplo.size());
  std::iota(order.begin(), order.end(), std::size_t(0));
  const CHaploLess less;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return less(haplo[a], haplo[b]); });
  // Position p takes the record now at order[p]; a placed position gets
  // order[p] == p.
  for (std::size_t start = 0; start < order.size(); ++start) {
    if (order[start] == start) continue;
    HaplotypeData first = std::move(haplo[start]);
    std::size_t p = start;
    while (order[p] != start) {
      const std::size_t source = order[p];
      haplo[p] = std::move(haplo[source]);
      order[p] = p;
      p = source;
    }
    haplo[p] = std::move(first);
    order[p] = p;
  }
}

}  // namespace orvsnp
