// The plain all-pairs and best-tag searches: one pair at a time, in the
// order the searches define, with the plain tallies and the plain EM.
#include "SnpData/search/PlainSearches.h"

#include <cmath>
#include <iomanip>
#include <iostream>
#include <map>
#include <memory>
#include <utility>

#include "SnpData/output/ReportFile.h"

namespace orvsnp {

namespace {

const int DEFAULT_BIN_COUNT = 100;
// Keep-probabilities and error rates of the test copies: every degradation
// step returns at once.
const double KEEP_EVERY_CALL = 1.0;
const double NO_GENOTYPING_ERROR = 1.0;

double PlainRsq(const CSnpData& snp1, const CSnpData& snp2, const SampleIndexList& samples) {
  return EstimateRsqPlain(TallyPair(snp1, snp2, samples, false), false);
}

}  // namespace

void PlainAllPairs(CSnpPanel* panel1, CSnpPanel* panel2, const double& window, bool skipSelf,
                       bool freePass, std::vector<CSnpPair>& results) {
  // Comparing pointers, not contents: within one panel the window starts at s1 itself, so a pair
  // is reported only from its earlier SNP. With SNPs at 100 and 150 and a window of 60, the pair
  // appears under 100 and not again under 150.
  const double below = panel1 == panel2 ? 0 : window;
  SampleIndexList samples;
  panel1->GetUnrelatedSampleIndex(samples);
  for (const CSnpData& s1 : panel1->snp) {
    SnpRange range;
    if (!panel2->GetSNPsNearTo(s1, below, window, range)) continue;
    // Tested with < because a negative window can leave first after second; != would then walk
    // past the end of the range.
    for (SnpIterator s2 = range.first; s2 < range.second && s2 != panel2->snp.end(); ++s2) {
      const bool sameLocus = AtSameLocus(s1, *s2);
      if (skipSelf && sameLocus) continue;
      const double r2 = freePass && sameLocus ? 1 : PlainRsq(s1, *s2, samples);
      results.push_back(CSnpPair(s1.snpID, s2->snpID, s1.seq, s2->seq, s1.pos, s2->pos, r2));
    }
  }
}

int PlainBestTags(CSnpPanel& refPanel, CSnpPanel& testPanel, opt2 options,
                      const std::vector<int>& refPositions, vPairDouble& histogram,
                      std::vector<CSnpPair>* results, std::string name) {
  std::unique_ptr<CReportFile> table;
  if (options.AllPairRsq)
    table.reset(new CReportFile(options.ResultFileBase + "." + name + ".full.table.txt"));

  if (histogram.empty()) histogram.resize(DEFAULT_BIN_COUNT);
  const int binCount = static_cast<int>(histogram.size());
  const double binWidth = 1.0 / binCount;
  for (int k = 0; k < binCount; ++k) histogram[k] = std::make_pair((k + 1) * binWidth, 0.0);

  SampleIndexList unrelated;
  // These indices come from the reference panel but also select the samples read from the test
  // copies.
  refPanel.GetUnrelatedSampleIndex(unrelated);
  std::cout << std::fixed;

  // Lives across all reference SNPs, so overlapping windows reuse a phased copy. Map nodes don't
  // move on insertion, which keeps the tested pointer valid.
  std::map<CSnpInfo, CSnpData, CSnpInfo::ltSnpInfo> testCopies;
  int processed = 0;
  for (int position : refPositions) {
    CSnpData reference(refPanel.snp[position]);
    std::string tagID;
    std::string tagSeq;
    // Position -1, empty names and r2 0 are what a reference SNP reports when no candidate scores
    // above 0; it still gets a result and counts in the first bin.
    double tagPos = -1;
    double bestRsq = 0;
    SnpRange range;
    if (testPanel.GetSNPsNearTo(reference, options.window, range) && range.first < range.second) {
      refPanel.PhaseTrios(reference);
      for (SnpIterator v = range.first; v < range.second && v != testPanel.snp.end(); ++v) {
        const bool sameLocus = AtSameLocus(reference, *v);
        if (options.skipself && sameLocus) continue;
        const CSnpData* tested = &*v;
        double r2 = 1;
        // A free-passed pair keeps r2 1 and the panel's own entry, without making a copy or
        // tallying.
        if (!(options.freepass && sameLocus)) {
          const CSnpInfo key(v->snpID, v->seq, v->pos);
          auto copy = testCopies.find(key);
          if (copy == testCopies.end()) {
            CSnpData degraded(*v);
            degraded.ApplyCallRate(KEEP_EVERY_CALL);
            degraded.ApplyCallRateHet(KEEP_EVERY_CALL);
            degraded.ApplyCallRate(KEEP_EVERY_CALL);
            degraded.ApplyErrorRate(NO_GENOTYPING_ERROR, NO_GENOTYPING_ERROR);
            testPanel.PhaseTrios(degraded);
            copy = testCopies.emplace(key, degraded).first;
          }
          tested = &copy->second;
          r2 = PlainRsq(reference, *tested, unrelated);
        }
        if (table) {
          std::ostream& out = table->Stream();
          out << std::fixed << std::setprecision(0) << reference.snpID << '\t' << reference.pos
              << '\t' << tested->snpID << '\t' << tested->pos << '\t' << std::setprecision(4) << r2
              << '\n';
        }
        // Strictly greater, so on a tie the candidate earliest in panel order stays the tag.
        if (r2 > bestRsq) {
          bestRsq = r2;
          tagID = tested->snpID;
          tagSeq = tested->seq;
          tagPos = tested->pos;
        }
        // Comes after the table row is written, so the full table ends with the deciding candidate
        // and omits the later ones.
        if (bestRsq > ALMOST_ONE) break;
      }
    }
    if (results != nullptr)
      results->push_back(
          CSnpPair(reference.snpID, tagID, reference.seq, tagSeq, reference.pos, tagPos, bestRsq));

    // Each bin includes its upper edge. With 100 bins, 0.255 gives k = 26 and goes to bin 25,
    // whose edge is 0.26; 0 joins bin 0.
    const int k = static_cast<int>(std::ceil(bestRsq / binWidth));
    int bin = k == 0 ? 0 : k - 1;
    // Catches a quotient that rounds to just above binCount when bestRsq is about 1.
    if (bin == binCount) bin = binCount - 1;
    Require((bin >= 0) && (bin < binCount), "(bin >= 0) && (bin < nBins)");
    histogram[bin].second += 1;
    processed += 1;
  }
  if (table) table->Close();

  // Turns counts into cumulative shares, in ascending order because each step needs the finished
  // sum before it: 1, 0, 3 become 1, 1, 4, then 0.25, 0.25, 1.
  for (int k = 1; k < binCount; ++k) histogram[k].second += histogram[k - 1].second;
  for (std::pair<double, double>& entry : histogram) entry.second /= processed;
  return processed;
}

}  // namespace orvsnp
