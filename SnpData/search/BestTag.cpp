// Best-tag comparison between a reference panel and a test panel typed on
// the same samples: for every selected reference SNP, the test SNP within the
// window with the highest r2.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <exception>
#include <string>
#include <vector>
#include <iostream>
#include <map>
#include <memory>

#include "SnpData/cpu/OrderedParallel.h"
#include "SnpData/ld/PackedGenotypes.h"
#include "SnpData/output/DistributionBins.h"
#include "SnpData/output/PairLine.h"
#include "SnpData/output/Progress.h"
#include "SnpData/output/ReportFile.h"
#include "SnpData/SnpData.h"
#include "SnpData/pedigree/TrioList.h"

namespace orvsnp {

namespace {

const int DEFAULT_BIN_COUNT = 100;

// Keep-probabilities and error rates of 1: every degradation step returns at
// once, so a test copy keeps its genotypes and no random number is drawn.
const double KEEP_EVERY_CALL = 1.0;
const double NO_GENOTYPING_ERROR = 1.0;

// Test SNPs packed per group of this many, one store a group, so that
// groups are prepared side by side; reference positions per chunk of the
// comparison; candidates estimated together.
const std::size_t TEST_SNPS_PER_GROUP = 128;
const std::size_t REFERENCE_SNPS_PER_CHUNK = 16;
const std::size_t CANDIDATES_PER_BATCH = 64;

/*
 * The degraded and trio-phased copy of every test SNP, packed over the
 * reference panel's unrelated samples, made once per call and shared by
 * every reference SNP. Test SNPs with the same CSnpInfo key share the copy
 * of the first of them in panel order, as a cache keyed by CSnpInfo does. A
 * copy whose phasing failed keeps its failure, which is raised when the copy
 * is first needed, as a copy made on first use would raise it.
 */
class CTestCopies {
 public:
  CTestCopies(CSnpPanel& testPanel, const SampleIndexList& samples)
      : failure_(testPanel.snp.size()),
        copies_(testPanel.snp.size(), samples,
                [this, &testPanel, trios = TriosOf(testPanel)](std::size_t k, CPackedGenotypes& store) {
                  CSnpData copy(testPanel.snp[k]);
                  try {
                    copy.ApplyCallRate(KEEP_EVERY_CALL);
                    copy.ApplyCallRateHet(KEEP_EVERY_CALL);
                    copy.ApplyCallRate(KEEP_EVERY_CALL);
                    copy.ApplyErrorRate(NO_GENOTYPING_ERROR, NO_GENOTYPING_ERROR);
                    PhaseTriosWith(testPanel, trios, copy);
                  } catch (...) {
                    failure_[k] = std::current_exception();
                  }
                  store.Add(copy);
                }) {
    const std::vector<CSnpData>& snps = testPanel.snp;
    shared_.resize(snps.size());
    std::map<CSnpInfo, std::size_t, CSnpInfo::ltSnpInfo> firstOfKey;
    for (std::size_t k = 0; k < snps.size(); ++k)
      shared_[k] = firstOfKey.emplace(CSnpInfo(snps[k].snpID, snps[k].seq, snps[k].pos), k).first->second;
  }

  // Position in the panel of the test SNP whose copy stands for the one at k
  // (it has the same name, sequence and, within the machine epsilon, position).
  std::size_t SharedWith(std::size_t k) const { return shared_[k]; }

  // The copy tested for the test SNP at position k of the panel; fails as its
  // phasing failed.
  void Tested(std::size_t k, const CPackedGenotypes*& group, std::size_t& index) const {
    const std::size_t shared = shared_[k];
    if (failure_[shared]) std::rethrow_exception(failure_[shared]);
    group = &copies_.Group(shared);
    index = copies_.IndexInGroup(shared);
  }

 private:
  std::vector<std::size_t> shared_;  // per test SNP, the SNP whose copy it uses
  std::vector<std::exception_ptr> failure_;
  CPackedGroups<TEST_SNPS_PER_GROUP> copies_;
};

// What one chunk of reference positions contributes, in processing order:
// its records, the bins of their best r2, the full table's lines, and the
// failure that ended the chunk early, if any.
struct ComparisonChunk {
  std::vector<CSnpPair> records;
  std::vector<int> bins;
  std::string tableLines;
  std::exception_ptr failure;
};

// One batch of the candidates of a reference SNP, in panel order: each
// candidate's test SNP (the one whose copy was tallied), its place in the
// tallies or -1 for a free pass (r2 1), and the r2 of the tallies.
struct CandidateBatch {
  std::vector<SnpIterator> candidates;
  std::vector<CPairTallies> tallies;
  std::vector<int> talliedAt;
  double rsq[CANDIDATES_PER_BATCH];
};

// The best tag of a reference SNP so far: none has r2 0 and position -1.
struct BestTag {
  std::string id;
  std::string seq;
  double pos = -1;
  double rsq = 0;
};

// One line of the full table: reference, candidate and their r2.
void AppendTableLine(std::string& lines, const CSnpData& reference, const CSnpData& tested,
                     double r2) {
  AppendPairLine(lines, reference.snpID, reference.pos, tested.snpID, tested.pos, r2);
}

// Every bin of the histogram empty (DEFAULT_BIN_COUNT of them if it comes
// in empty), entry k holding the upper edge (k + 1) / binCount.
void ResetHistogram(vPairDouble& histogram) {
  if (histogram.empty()) histogram.resize(DEFAULT_BIN_COUNT);
  const int binCount = static_cast<int>(histogram.size());
  const double binWidth = 1.0 / binCount;
  for (int k = 0; k < binCount; ++k) histogram[k] = std::make_pair((k + 1) * binWidth, 0.0);
}

// The counts of the histogram made cumulative fractions of processed.
void CumulateHistogram(vPairDouble& histogram, int processed) {
  double cumulative = 0;
  for (std::pair<double, double>& entry : histogram) {
    cumulative += entry.second;
    entry.second = cumulative;
  }
  for (std::pair<double, double>& entry : histogram) entry.second /= processed;
}

/*
 * The best tag of one reference SNP at a time, on any thread: among the
 * candidates of its window, in panel order, estimated a batch at a time; the
 * scan stops at a perfect tag, and a candidate that cannot be tallied fails
 * only if the scan reaches it.
 */
class CBestTagSearch {
 public:
  CBestTagSearch(CSnpPanel& refPanel, CSnpPanel& testPanel, const opt2& options,
                 const SampleIndexList& unrelated, bool fullTable, int binCount)
      : refPanel_(refPanel),
        testPanel_(testPanel),
        options_(options),
        fullTable_(fullTable),
        binCount_(binCount),
        binWidth_(1.0 / binCount),
        testCopies_(testPanel, unrelated),
        refTrios_(TriosOf(refPanel)) {}

  // Adds the reference SNP's record, the bin of its best r2 and, with a
  // full table, its table lines to out; referenceStore is the chunk's store
  // of one SNP.
  void Compare(const CSnpData& reference, CPackedGenotypes& referenceStore,
               ComparisonChunk& out) const {
    BestTag best;
    SnpRange window;
    if (testPanel_.GetSNPsNearTo(reference, options_.window, window) &&
        window.first < window.second) {
      PackReference(reference, referenceStore);
      const std::vector<CSnpData>& testSnps = testPanel_.snp;
      CandidateBatch batch;
      SnpIterator next = window.first;
      for (;;) {
        const std::exception_ptr pending =
            GatherBatch(reference, referenceStore, next, window.second, batch);
        EstimateRsqBatch(batch.tallies.data(), batch.tallies.size(), batch.rsq);
        if (TakeBatch(reference, batch, best, out.tableLines)) break;
        if (pending) std::rethrow_exception(pending);
        if (!(next != testSnps.end() && next < window.second)) break;
      }
    }
    out.records.push_back(CSnpPair(reference.snpID, best.id, reference.seq, best.seq,
                                   reference.pos, best.pos, best.rsq));
    out.bins.push_back(BinOf(best.rsq, binWidth_, binCount_));
  }

 private:
  // The reference SNP alone in the store; its trios are phased in a copy,
  // so the panel's record stays as read.
  void PackReference(const CSnpData& reference, CPackedGenotypes& store) const {
    store.Clear();
    if (refTrios_.empty()) {
      store.Add(reference);
    } else {
      CSnpData phased(reference);
      PhaseTriosWith(refPanel_, refTrios_, phased);
      store.Add(phased);
    }
  }

  // Fills the batch with the candidates from next on, up to the window's
  // end, tallying them against the reference; next is left after the last
  // one taken. A candidate that cannot be tallied ends the batch before it,
  // its failure returned as pending.
  std::exception_ptr GatherBatch(const CSnpData& reference, const CPackedGenotypes& store,
                                 SnpIterator& next, SnpIterator windowEnd,
                                 CandidateBatch& batch) const {
    const std::vector<CSnpData>& testSnps = testPanel_.snp;
    batch.candidates.clear();
    batch.tallies.clear();
    batch.talliedAt.clear();
    for (; next != testSnps.end() && next < windowEnd &&
           batch.candidates.size() < CANDIDATES_PER_BATCH;
         ++next) {
      const bool sameLocus = AtSameLocus(reference, *next);
      if (options_.skipself && sameLocus) continue;
      if (options_.freepass && sameLocus) {
        batch.candidates.push_back(next);
        batch.talliedAt.push_back(-1);
        continue;
      }
      const std::size_t k = static_cast<std::size_t>(next - testSnps.begin());
      try {
        const CPackedGenotypes* group = nullptr;
        std::size_t index = 0;
        testCopies_.Tested(k, group, index);
        batch.tallies.push_back(TallyPackedPair(store, 0, *group, index));
      } catch (...) {
        return std::current_exception();
      }
      batch.candidates.push_back(testSnps.begin() + testCopies_.SharedWith(k));
      batch.talliedAt.push_back(static_cast<int>(batch.tallies.size()) - 1);
    }
    return nullptr;
  }

  // Takes the batch's candidates in order into the best tag and, with a
  // full table, into its lines; true at a perfect tag, after which no
  // candidate is taken.
  bool TakeBatch(const CSnpData& reference, const CandidateBatch& batch, BestTag& best,
                 std::string& tableLines) const {
    for (std::size_t c = 0; c < batch.candidates.size(); ++c) {
      const CSnpData& tested = *batch.candidates[c];
      const double r2 = batch.talliedAt[c] < 0 ? 1 : batch.rsq[batch.talliedAt[c]];
      if (fullTable_) AppendTableLine(tableLines, reference, tested, r2);
      if (r2 > best.rsq) {
        best.rsq = r2;
        best.id = tested.snpID;
        best.seq = tested.seq;
        best.pos = tested.pos;
      }
      if (best.rsq > ALMOST_ONE) return true;
    }
    return false;
  }

  CSnpPanel& refPanel_;
  CSnpPanel& testPanel_;
  const opt2& options_;
  const bool fullTable_;
  const int binCount_;
  const double binWidth_;
  const CTestCopies testCopies_;
  const std::vector<TrioPositions> refTrios_;
};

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
// candidate evaluated is written to ResultFileBase.name.full.table.txt, which
// takes its place when the comparison ends (a failure leaves an earlier one).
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

  ResetHistogram(histogram);

  SampleIndexList unrelated;
  refPanel.GetUnrelatedSampleIndex(unrelated);

  std::cout << std::fixed;

  const CBestTagSearch search(refPanel, testPanel, options, unrelated, fullTable != nullptr,
                              static_cast<int>(histogram.size()));

  // Chunks of reference positions are compared side by side and taken in
  // order: records, bins and table lines come as from one pass in order.
  const std::size_t chunkCount =
      (refPositions.size() + REFERENCE_SNPS_PER_CHUNK - 1) / REFERENCE_SNPS_PER_CHUNK;
  std::vector<ComparisonChunk> chunks(chunkCount);
  int processed = 0;
  CProgress progress("Finding best tags", refPositions.size());
  RunChunksInOrder(
      chunkCount,
      [&](std::size_t chunk) {
        ComparisonChunk& out = chunks[chunk];
        CPackedGenotypes referenceStore(unrelated);
        referenceStore.Reserve(1);
        const std::size_t first = chunk * REFERENCE_SNPS_PER_CHUNK;
        const std::size_t last = std::min(refPositions.size(), first + REFERENCE_SNPS_PER_CHUNK);
        try {
          for (std::size_t r = first; r < last; ++r)
            search.Compare(refPanel.snp[refPositions[r]], referenceStore, out);
        } catch (...) {
          out.failure = std::current_exception();
        }
      },
      [&](std::size_t chunk) {
        ComparisonChunk& in = chunks[chunk];
        progress.Advance(in.records.size());
        if (fullTable) fullTable->Text(in.tableLines);
        if (results != nullptr) results->insert(results->end(), in.records.begin(), in.records.end());
        for (int bin : in.bins) {
          histogram[bin].second += 1;
          ++processed;
        }
        if (in.failure) std::rethrow_exception(in.failure);
        // Swapped with empty ones, since a string assigned an empty one keeps
        // its buffer.
        std::vector<CSnpPair>().swap(in.records);
        std::vector<int>().swap(in.bins);
        std::string().swap(in.tableLines);
      });

  if (fullTable) fullTable->Close();

  CumulateHistogram(histogram, processed);

  return processed;
}

}  // namespace orvsnp
