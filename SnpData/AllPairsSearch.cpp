// The all-pairs search: every SNP of panel 1 against every SNP of panel 2
// within the window, one r2 estimate and one record per pair.
#include <cmath>
#include <iostream>
#include <vector>

#include "SnpData.h"

namespace orvsnp {

namespace {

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
 * without an estimate with freePass (skipSelf decides first). Appends one
 * record per compared pair to results when storePairs, and writes one line
 * per pair to standard output when printPairs. Neither panel is changed.
 */
void AllPairwiseLDBetweenPanels(CSnpPanel* panel1, CSnpPanel* panel2, const double& window,
                                bool skipSelf, bool freePass, std::vector<CSnpPair>& results,
                                bool storePairs, bool printPairs) {
  const double lowerReach = panel1 == panel2 ? 0 : window;
  const double upperReach = window;

  SampleIndexList sampleIndex;
  panel1->GetUnrelatedSampleIndex(sampleIndex);

  const std::vector<CSnpData>& snps2 = panel2->snp;
  for (const CSnpData& s1 : panel1->snp) {
    SnpRange range;
    if (!panel2->GetSNPsNearTo(s1, lowerReach, upperReach, range)) continue;
    for (SnpIterator s2 = range.first; s2 < range.second && s2 != snps2.end(); ++s2) {
      const bool sameLocus = AtSameLocus(s1, *s2);
      if (skipSelf && sameLocus) continue;
      const double rsq = freePass && sameLocus ? 1 : CalculateRS(s1, *s2, sampleIndex);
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
