// The all-pairs search: every SNP of panel 1 against every SNP of panel 2
// within the window, one r2 estimate and one record per pair.
#include <cmath>
#include <cstddef>
#include <iostream>
#include <memory>
#include <vector>

#include "PackedGenotypes.h"
#include "SnpData.h"

namespace orvsnp {

namespace {

// The SNPs of one panel packed over the sample list, each on its first
// tally and then kept for the rest of the call, so that a SNP never compared
// costs nothing.
class CPackedOnDemand {
 public:
  CPackedOnDemand(const std::vector<CSnpData>& snps, const SampleIndexList& sampleIndex)
      : snps_(snps), packed_(sampleIndex), packedIndex_(snps.size(), NOT_PACKED) {
    packed_.Reserve(snps.size());
  }

  const CPackedGenotypes& Packed() const { return packed_; }

  // The index in Packed() of the panel's SNP at snpIndex.
  std::size_t IndexOf(std::size_t snpIndex) {
    std::size_t& index = packedIndex_[snpIndex];
    if (index == NOT_PACKED) index = packed_.Add(snps_[snpIndex]);
    return index;
  }

 private:
  static const std::size_t NOT_PACKED = static_cast<std::size_t>(-1);
  const std::vector<CSnpData>& snps_;
  CPackedGenotypes packed_;
  std::vector<std::size_t> packedIndex_;
};

// Same sequence and positions closer than the machine epsilon; names are not
// compared.
bool AtSameLocus(const CSnpData& a, const CSnpData& b) {
  return a.seq == b.seq && std::fabs(a.pos - b.pos) < SAME_LOCUS_EPSILON;
}

void PrintPair(const CSnpData& s1, const CSnpData& s2, double rsq) {
  std::cout.precision(0);
  std::cout << s1.snpID << "\t" << s1.pos << "\t" << s2.snpID << "\t" << s2.pos;
  std::cout.precision(4);
  std::cout << "\t" << rsq << "\n";
}

}  // namespace

/*
 * Compares each SNP of panel1, in list order, with the SNPs of panel2 that
 * lie within `window` above it and `window` below it (0 below when both are
 * the same panel object, so that each pair is seen once). r2 is estimated
 * over the unrelated samples of panel1, whose genotype positions are used in
 * panel2 as well: both panels must hold the same samples at the same
 * positions. Same-locus pairs are left out with skipSelf, or given r2 = 1
 * without an estimate with freePass (skipSelf decides first); the r2 is that
 * of CalculateRS, with its tallies counted from bit-planes packed at most
 * once per SNP and call. Appends one record per compared pair to results when
 * storePairs, and writes one line per pair to standard output when
 * printPairs. Neither panel is changed.
 */
void AllPairwiseLDBetweenPanels(CSnpPanel* panel1, CSnpPanel* panel2, const double& window,
                                bool skipSelf, bool freePass, std::vector<CSnpPair>& results,
                                bool storePairs, bool printPairs) {
  const double lowerReach = panel1 == panel2 ? 0 : window;
  const double upperReach = window;

  SampleIndexList sampleIndex;
  panel1->GetUnrelatedSampleIndex(sampleIndex);

  // Each SNP is packed at most once per call, the same panel object once.
  const std::vector<CSnpData>& snps1 = panel1->snp;
  const std::vector<CSnpData>& snps2 = panel2->snp;
  CPackedOnDemand packed1(snps1, sampleIndex);
  std::unique_ptr<CPackedOnDemand> separate2;
  if (panel2 != panel1) separate2.reset(new CPackedOnDemand(snps2, sampleIndex));
  CPackedOnDemand& packed2 = separate2 ? *separate2 : packed1;
  for (std::size_t index1 = 0; index1 < snps1.size(); ++index1) {
    const CSnpData& s1 = snps1[index1];
    SnpRange range;
    if (!panel2->GetSNPsNearTo(s1, lowerReach, upperReach, range)) continue;
    for (SnpIterator s2 = range.first; s2 < range.second && s2 != snps2.end(); ++s2) {
      const bool sameLocus = AtSameLocus(s1, *s2);
      if (skipSelf && sameLocus) continue;
      double rsq = 1;
      if (!(freePass && sameLocus)) {
        const std::size_t index2 = static_cast<std::size_t>(s2 - snps2.begin());
        const std::size_t packedIndex1 = packed1.IndexOf(index1);
        const std::size_t packedIndex2 = packed2.IndexOf(index2);
        rsq = EstimateRsq(TallyPackedPair(packed1.Packed(), packedIndex1, packed2.Packed(),
                                          packedIndex2), false);
      }
      if (storePairs) results.emplace_back(s1.snpID, s2->snpID, s1.seq, s2->seq, s1.pos, s2->pos, rsq);
      if (printPairs) PrintPair(s1, *s2, rsq);
    }
  }
}

void AllPairwiseLDBetweenPanels(CSnpPanel* panel1, CSnpPanel* panel2, const double& window,
                                bool skipSelf, bool freePass, std::vector<CSnpPair>& results) {
  AllPairwiseLDBetweenPanels(panel1, panel2, window, skipSelf, freePass, results, true, false);
}

void AllPairwiseLDBetweenPanels(CSnpPanel* panel1, CSnpPanel* panel2, const double& window,
                                bool skipSelf, bool freePass) {
  std::vector<CSnpPair> unused;
  AllPairwiseLDBetweenPanels(panel1, panel2, window, skipSelf, freePass, unused, false, true);
}

}  // namespace orvsnp
