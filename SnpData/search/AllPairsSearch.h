// The all-pairs search with its records handed over as they are found, for
// a caller that writes them away instead of holding them all.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "SnpData/SnpData.h"

namespace orvsnp {

// A compared pair as the search finds it: the SNPs' positions in the
// panels' SNP lists and the pair's r2.
struct FoundPair {
  std::uint32_t index1;
  std::uint32_t index2;
  double r2;
};

// The search of AllPairwiseLDBetweenPanels: prepare is called on each chunk
// of found pairs where they were found (on any thread, for different chunks
// at once), then takePairs gets them, in search order on the calling thread,
// with the text prepare made of them (the place to format lines); takePairs
// may move the pairs away. A failure at a pair comes after the chunk holding
// the pairs before it was handed over. prepare may be empty.
// With Table, a pair's r2 is a double with the 4-decimal fixed text and the
// distribution bin of CalculateRS's (EstimateRsqForTable), else that r2 bit
// for bit.
// Precondition: neither panel holds 2^32 SNPs or more.
enum class RsqUse { Exact, Table };
void SearchAllPairs(CSnpPanel* panel1, CSnpPanel* panel2, const double& window, bool skipSelf,
                    bool freePass,
                    const std::function<void(const std::vector<FoundPair>&, std::string&)>& prepare,
                    const std::function<void(std::vector<FoundPair>&, const std::string&)>& takePairs,
                    RsqUse use = RsqUse::Exact);

// True when no pair of the search can fail: every SNP of both panels has a
// genotype at every position of panel1's unrelated samples, and every such
// genotype without an N has a first allele that is one of its SNP's two
// labels. The search may still fail when this is false.
bool SearchCannotFail(CSnpPanel* panel1, CSnpPanel* panel2);

}  // namespace orvsnp
