// Internal header: the plain all-pairs and best-tag searches, kept as the
// executable definition of what the fast searches (AllPairsSearch.cpp,
// BestTag.cpp) compute. They walk the panels one pair at a time, tally each
// pair with TallyPair and estimate it with EstimateRsqPlain, on one thread.
// Differential tests and the fuzz drivers compare the fast searches with
// them byte for byte; nothing in a run calls them.
#pragma once

#include <string>
#include <vector>

#include "SnpData/SnpData.h"

namespace orvsnp {

// What AllPairwiseLDBetweenPanels(panel1, panel2, window, skipSelf,
// freePass, results) appends and raises: every SNP of panel1, in list order,
// against the SNPs of panel2 within window of it (0 below when both are the
// same panel object), same-locus pairs left out with skipSelf or given r2 1
// with freePass.
void PlainAllPairs(CSnpPanel* panel1, CSnpPanel* panel2, const double& window, bool skipSelf,
                       bool freePass, std::vector<CSnpPair>& results);

// What ProcessLDBetweenPanels(refPanel, testPanel, options, refPositions,
// histogram, results, name) returns, appends, bins, writes to the full table
// and raises: for each listed reference SNP the best test SNP within the
// window, candidates taken one at a time from a cache of degraded and
// trio-phased copies filled on first use, the scan stopping at a best r2
// above ALMOST_ONE. Leaves std::cout in fixed notation.
int PlainBestTags(CSnpPanel& refPanel, CSnpPanel& testPanel, opt2 options,
                      const std::vector<int>& refPositions, vPairDouble& histogram,
                      std::vector<CSnpPair>* results, std::string name);

}  // namespace orvsnp
