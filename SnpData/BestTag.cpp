// Best-tag comparison between a reference panel and a test panel typed on
// the same samples: for every selected reference SNP, the test SNP within the
// window with the highest r2.
#include <cmath>
#include <iostream>
#include <map>
#include <memory>

#include "ReportFile.h"
#include "SnpData.h"

namespace orvsnp {

namespace {

const int DEFAULT_BIN_COUNT = 100;

// Keep-probabilities and error rates of 1: every degradation step returns at
// once, so a test copy keeps its genotypes and no random number is drawn.
const double KEEP_EVERY_CALL = 1.0;
const double NO_GENOTYPING_ERROR = 1.0;

typedef std::map<CSnpInfo, CSnpData, CSnpInfo::ltSnpInfo> TestSnpCache;

// Same sequence and positions closer than the machine epsilon; names are not
// compared.
bool AtSameLocus(const CSnpData& a, const CSnpData& b) {
  return a.seq == b.seq && std::fabs(a.pos - b.pos) < SAME_LOCUS_EPSILON;
}

// The degraded and trio-phased copy of a test SNP, made on first use and
// shared by every later reference SNP of the call.
const CSnpData& TestedCopy(TestSnpCache& cache, CSnpPanel& testPanel, const CSnpData& candidate) {
  const CSnpInfo key(candidate.snpID, candidate.seq, candidate.pos);
  TestSnpCache::iterator found = cache.find(key);
  if (found != cache.end()) return found->second;

  CSnpData copy(candidate);
  copy.ApplyCallRate(KEEP_EVERY_CALL);
  copy.ApplyCallRateHet(KEEP_EVERY_CALL);
  copy.ApplyCallRate(KEEP_EVERY_CALL);
  copy.ApplyErrorRate(NO_GENOTYPING_ERROR, NO_GENOTYPING_ERROR);
  testPanel.PhaseTrios(copy);
  return cache.emplace(key, std::move(copy)).first->second;
}

// The bin of a best r2 in a histogram of binCount bins of width binWidth:
// bin k holds (k * w, (k + 1) * w], bin 0 also holds 0, and a value a
// rounding step above 1 still lands in the last bin.
int BinOf(double bestRsq, double binWidth, int binCount) {
  const int k = static_cast<int>(std::ceil(bestRsq / binWidth));
  int bin = k == 0 ? 0 : k - 1;
  if (bin == binCount) bin = binCount - 1;
  Require((bin >= 0) && (bin < binCount), "(bin >= 0) && (bin < nBins)");
  return bin;
}

}  // namespace

// Finds the best tag in testPanel for each reference SNP listed in
// refPositions, in that order.
//
// Every candidate within options.window of the reference SNP is compared by
// CalculateRS over the unrelated samples of the reference panel, after the
// reference copy and the test copy are phased with their own panel's trios.
// skipself leaves out candidates at the reference SNP's locus, freepass gives
// them r2 1 without estimating; the scan of a reference SNP stops at a best
// r2 above ALMOST_ONE. A reference SNP without any candidate, or whose
// candidates all give 0, gets an empty tag at position -1 with r2 0.
//
// Appends one CSnpPair per reference SNP to results (unless it is null), adds
// each best r2 to the histogram (100 bins if it comes in empty, entry k
// holding the upper edge (k + 1) / nBins) and leaves there the cumulative
// fractions; with no reference position they are 0 / 0. With AllPairRsq every
// candidate evaluated is written to ResultFileBase.name.full.table.txt.
// Leaves std::cout in fixed notation. Returns the number of reference SNPs
// processed.
//
// Preconditions: every entry of refPositions is a position in refPanel.snp;
// testPanel.snp is sorted by CSnpLess; both panels hold the same samples at
// the same genotype positions (CalculateRS fails on a test SNP too short for
// the reference panel's sample positions).
int ProcessLDBetweenPanels(CSnpPanel& refPanel, CSnpPanel& testPanel, opt2 options,
                           const std::vector<int>& refPositions, vPairDouble& histogram,
                           std::vector<CSnpPair>* results, std::string name) {
  std::unique_ptr<CReportWriter> fullTable;
  if (options.AllPairRsq)
    fullTable.reset(new CReportWriter(options.ResultFileBase + "." + name + ".full.table.txt"));

  if (histogram.empty()) histogram.resize(DEFAULT_BIN_COUNT);
  const int binCount = static_cast<int>(histogram.size());
  const double binWidth = 1.0 / binCount;
  for (int k = 0; k < binCount; ++k) histogram[k] = std::make_pair((k + 1) * binWidth, 0.0);

  SampleIndexList unrelated;
  refPanel.GetUnrelatedSampleIndex(unrelated);

  std::cout << std::fixed;

  TestSnpCache cache;
  int processed = 0;
  for (const int refPosition : refPositions) {
    CSnpData reference(refPanel.snp[refPosition]);
    std::string tagID;
    std::string tagSeq;
    double tagPos = -1;
    double bestRsq = 0;

    SnpRange window;
    if (testPanel.GetSNPsNearTo(reference, options.window, window) && window.first < window.second) {
      refPanel.PhaseTrios(reference);
      for (SnpIterator candidate = window.first;
           candidate != testPanel.snp.end() && candidate < window.second; ++candidate) {
        const bool sameLocus = AtSameLocus(reference, *candidate);
        if (options.skipself && sameLocus) continue;

        double rsq = 1;
        const CSnpData* tested = &*candidate;
        if (!(options.freepass && sameLocus)) {
          tested = &TestedCopy(cache, testPanel, *candidate);
          rsq = CalculateRS(reference, *tested, unrelated);
        }

        if (fullTable) {
          fullTable->Text(reference.snpID).Char('\t').Fixed(reference.pos, 0).Char('\t');
          fullTable->Text(tested->snpID).Char('\t').Fixed(tested->pos, 0).Char('\t');
          fullTable->Fixed(rsq, 4).Char('\n');
        }

        if (rsq > bestRsq) {
          bestRsq = rsq;
          tagID = tested->snpID;
          tagSeq = tested->seq;
          tagPos = tested->pos;
        }
        if (bestRsq > ALMOST_ONE) break;
      }
    }

    if (results != nullptr)
      results->push_back(
          CSnpPair(reference.snpID, tagID, reference.seq, tagSeq, reference.pos, tagPos, bestRsq));

    histogram[BinOf(bestRsq, binWidth, binCount)].second += 1;
    ++processed;
  }

  if (fullTable) fullTable->Close();

  double cumulative = 0;
  for (std::pair<double, double>& entry : histogram) {
    cumulative += entry.second;
    entry.second = cumulative;
  }
  for (std::pair<double, double>& entry : histogram) entry.second /= processed;

  return processed;
}

}  // namespace orvsnp
