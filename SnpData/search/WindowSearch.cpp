// The order of a panel's SNPs and the search for the SNPs within a distance
// window of a given SNP.
#include <algorithm>
#include <iostream>

#include "SnpData/SnpData.h"

namespace orvsnp {

// Sequence name (byte-wise, unsigned bytes, a prefix first), then position
// compared exactly, then SNP name.
bool CSnpLess::operator()(const CSnpData& a, const CSnpData& b) const {
  const int bySeq = a.seq.compare(b.seq);
  if (bySeq != 0) return bySeq < 0;
  if (a.pos != b.pos) return a.pos < b.pos;
  return a.snpID < b.snpID;
}

// Finds the SNPs of snp within `before` below and `after` above the position
// of query, on query's sequence. The two ends are keys carrying query's name,
// so a SNP exactly at an end is inside when its name lies on the inner side
// of query's name. Sets range to [first inside, one past the last inside);
// with a negative reach first may lie after second, an empty window.
// Returns false when every SNP lies before the window or every SNP after
// it, true otherwise (the window may still be empty).
// Precondition: snp is sorted by CSnpLess.
bool CSnpPanel::GetSNPsNearTo(const CSnpData& query, const double& before, const double& after,
                              SnpRange& range, bool verbose) const {
  // Keys without genotypes: only seq, pos and snpID take part in the order.
  const CSnpData lowerKey(query.snpID, query.seq, query.pos - before);
  const CSnpData upperKey(query.snpID, query.seq, query.pos + after);

  if (verbose) {
    std::cout << "Searching based on " << query.snpID << " (pos = " << query.pos << "):\n";
    query.print();
  }

  range.first = std::lower_bound(snp.begin(), snp.end(), lowerKey, CSnpLess());
  if (verbose) {
    std::cout << "Lower bound for " << query.snpID << " (lower.pos = " << lowerKey.pos << "):\n";
    if (range.first != snp.end())
      range.first->print();
    else
      std::cout << "Have reached the end.\n";
  }

  range.second = std::upper_bound(snp.begin(), snp.end(), upperKey, CSnpLess());
  if (verbose) {
    std::cout << "Upper bound for " << query.snpID << " (upper.pos = " << upperKey.pos << "):\n";
    if (range.second != snp.end()) range.second->print();
    if (range.second == snp.begin()) std::cout << "Have reached the beginning.\n";
  }

  return range.first != snp.end() && range.second != snp.begin();
}

bool CSnpPanel::GetSNPsNearTo(const CSnpData& query, const double& before, const double& after,
                              SnpRange& range) const {
  return GetSNPsNearTo(query, before, after, range, false);
}

bool CSnpPanel::GetSNPsNearTo(const CSnpData& query, const double& window,
                              SnpRange& range) const {
  return GetSNPsNearTo(query, window, window, range, false);
}

}  // namespace orvsnp
