// Best-tag comparison between a reference panel and a test panel typed on
// the same samples: for every selected reference SNP, the test SNP within the
// window with the highest r2.
#include <algorithm>
#include <atomic>
#include <iterator>
#include <cmath>
#include <cstddef>
#include <exception>
#include <string>
#include <vector>
#include <iostream>
#include <malloc.h>
#include <map>
#include <memory>

#include "SnpData/cpu/OrderedParallel.h"
#include "SnpData/ld/CertifiedEm.h"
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
// comparison; candidates estimated together. A batch holds most of a
// window of the bench panels' density (about 300 candidates): the candidate
// that leads a batch always takes the exact EM (nothing dominates it), so
// the fewer the batches of a reference SNP, the fewer EMs it runs (256
// instead of 64 ran 2.6 times fewer; those of a chunk's reference SNPs run
// together, CompareChunk); a batch still ends after a candidate that may be
// a perfect tag, so no more is tallied than before.
const std::size_t TEST_SNPS_PER_GROUP = 128;
const std::size_t REFERENCE_SNPS_PER_CHUNK = 16;
const std::size_t CANDIDATES_PER_BATCH = 256;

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

  // How many of the test SNPs from position k on, at most limit, have
  // copies of their own that lie one after the other in one group, none of
  // them failed: those can be tallied as one run, from the copy tested for k.
  std::size_t RunFrom(std::size_t k, std::size_t limit) const {
    const std::size_t first = shared_[k];
    const std::size_t groupEnd = first - copies_.IndexInGroup(first) + TEST_SNPS_PER_GROUP;
    std::size_t n = 0;
    while (n < limit && first + n < groupEnd && shared_[k + n] == first + n && !failure_[first + n])
      ++n;
    return n;
  }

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
// its records, the bins of their best r2, the full table's lines (one text
// per reference SNP compared), and the failure that ended the chunk early,
// if any.
struct ComparisonChunk {
  std::vector<CSnpPair> records;
  std::vector<int> bins;
  std::vector<std::string> tableLines;
  std::exception_ptr failure;
};

// One batch of the candidates of a reference SNP, in panel order: each
// candidate's test SNP (the one whose copy was tallied), its place in the
// tallies or -1 for a free pass (r2 1); per tally set its certificate and
// its r2, which is the EM's own where `exact` says so and else (a candidate
// that cannot be the best tag, SettleBatch) a double of the EM's 4-decimal
// text where the candidate is visited with a full table.
struct CandidateBatch {
  std::vector<SnpIterator> candidates;
  // The tally sets, tallies[0] to tallies[tallyCount - 1] (each written
  // whole by its tally, so none is cleared first).
  CPairTallies tallies[CANDIDATES_PER_BATCH];
  std::size_t tallyCount = 0;
  std::vector<int> talliedAt;
  RsqEnclosure enclosure[CANDIDATES_PER_BATCH];
  double rsq[CANDIDATES_PER_BATCH];
  bool exact[CANDIDATES_PER_BATCH];
  // The tally sets given to the certificate or the exact EM, their places
  // and what they gave.
  std::vector<CPairTallies> open;
  std::vector<int> openAt;
  RsqEnclosure openEnclosure[CANDIDATES_PER_BATCH];
};

// The best tag of a reference SNP so far: none has r2 0 and position -1.
struct BestTag {
  std::string id;
  std::string seq;
  double pos = -1;
  double rsq = 0;
};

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
  // The SNPs of no panel, for the prefixes of a run without a full table
  // (a reference, so that no panel is copied).
  static const std::vector<CSnpData>& NoSnps() {
    static const std::vector<CSnpData> none;
    return none;
  }

  CBestTagSearch(CSnpPanel& refPanel, CSnpPanel& testPanel, const opt2& options,
                 const SampleIndexList& unrelated, bool fullTable, int binCount)
      : refPanel_(refPanel),
        testPanel_(testPanel),
        options_(options),
        fullTable_(fullTable),
        binCount_(binCount),
        binWidth_(1.0 / binCount),
        testCopies_(testPanel, unrelated),
        testPrefixes_(fullTable ? testPanel.snp : NoSnps()),
        refTrios_(TriosOf(refPanel)) {}

  // The scan of one reference SNP while those of its chunk run side by side:
  // its store of one SNP, its window, the next candidate, its best tag so
  // far, its table lines and its failure; live while it goes on.
  struct ReferenceScan {
    explicit ReferenceScan(const SampleIndexList& samples) : store(samples) { store.Reserve(1); }
    const CSnpData* reference = nullptr;
    CPackedGenotypes store;
    SnpRange window;
    SnpIterator next;
    std::string prefix;
    BestTag best;
    std::string lines;
    std::exception_ptr failure;
    std::exception_ptr pending;
    bool live = false;
    CandidateBatch batch;
  };

  // A chunk's room, kept from one chunk to the next on a thread within one
  // comparison (call): its scans, and the tally sets of a round's exact EM
  // with their r2.
  struct ChunkRoom {
    unsigned long call = 0;
    std::vector<std::unique_ptr<ReferenceScan>> scans;
    std::vector<CPairTallies> open;
    std::vector<double> rsq;
  };

  /*
   * Adds the records of references[0] to references[count - 1], the bins of
   * their best r2 and, with a full table, their table lines to out, as
   * comparing them one after another does, up to and without the record of
   * the first that fails (its lines so far are kept), whose failure is
   * raised. The scans go on a batch at a time, side by side: the exact EMs
   * a round of batches needs run together, so that they fill the EM's
   * lanes; what each scan takes depends on its own batches alone.
   * room holds at least count scans made for the chunk's samples.
   */
  void CompareChunk(const CSnpData* const* references, std::size_t count, ChunkRoom& room,
                    ComparisonChunk& out) const {
    std::vector<std::unique_ptr<ReferenceScan>>& scans = room.scans;
    const std::vector<CSnpData>& testSnps = testPanel_.snp;
    std::size_t stop = count;  // the first scan that failed, or count
    for (std::size_t j = 0; j < count; ++j) {
      ReferenceScan& scan = *scans[j];
      scan.reference = references[j];
      scan.best = BestTag();
      scan.lines.clear();
      scan.failure = nullptr;
      scan.live = false;
      try {
        if (testPanel_.GetSNPsNearTo(*scan.reference, options_.window, scan.window) &&
            scan.window.first < scan.window.second) {
          PackReference(*scan.reference, scan.store);
          scan.prefix.clear();
          if (fullTable_) {
            AppendSnpLinePrefix(scan.prefix, *scan.reference);
            ReserveLines(scan);
          }
          scan.next = scan.window.first;
          scan.live = true;
        }
      } catch (...) {
        scan.failure = std::current_exception();
        stop = j;
        break;
      }
    }
    for (;;) {
      bool any = false;
      for (std::size_t j = 0; j < stop; ++j) {
        ReferenceScan& scan = *scans[j];
        if (!scan.live) continue;
        any = true;
        try {
          scan.pending = GatherBatch(*scan.reference, scan.store, scan.next, scan.window.second, scan.batch);
          SettleBatch(scan.best.rsq, scan.batch);
        } catch (...) {
          scan.failure = std::current_exception();
          scan.live = false;
          stop = j;
        }
      }
      if (!any) break;
      RunExact(room, stop);
      for (std::size_t j = 0; j < stop; ++j) {
        ReferenceScan& scan = *scans[j];
        if (!scan.live) continue;
        bool perfect = false;
        try {
          perfect = TakeBatch(scan.prefix, scan.batch, scan.best, scan.lines);
        } catch (...) {
          scan.pending = std::current_exception();
        }
        if (perfect) {
          scan.live = false;
        } else if (scan.pending) {
          scan.failure = scan.pending;
          scan.live = false;
          stop = j;
        } else if (!(scan.next != testSnps.end() && scan.next < scan.window.second)) {
          scan.live = false;
        }
      }
    }
    for (std::size_t j = 0; j < count; ++j) {
      ReferenceScan& scan = *scans[j];
      if (fullTable_) {
        out.tableLines.emplace_back();
        out.tableLines.back().swap(scan.lines);
      }
      if (scan.failure) std::rethrow_exception(scan.failure);
      const CSnpData& reference = *scan.reference;
      const BestTag& best = scan.best;
      out.records.push_back(CSnpPair(reference.snpID, best.id, reference.seq, best.seq,
                                     reference.pos, best.pos, best.rsq));
      out.bins.push_back(BinOf(best.rsq, binWidth_, binCount_));
    }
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
  // its failure returned as pending; one that may be a perfect tag ends it
  // after it. Candidates whose copies lie one after the other are tallied as
  // a run, and the batch is cut after the first that may be perfect: the
  // tallies of the run past it are dropped, and so is a failure there.
  std::exception_ptr GatherBatch(const CSnpData& reference, const CPackedGenotypes& store,
                                 SnpIterator& next, SnpIterator windowEnd,
                                 CandidateBatch& batch) const {
    const std::vector<CSnpData>& testSnps = testPanel_.snp;
    const bool locusMatters = options_.skipself || options_.freepass;
    batch.candidates.clear();
    batch.tallyCount = 0;
    batch.talliedAt.clear();
    while (next != testSnps.end() && next < windowEnd &&
           batch.candidates.size() < CANDIDATES_PER_BATCH) {
      const bool sameLocus = locusMatters && AtSameLocus(reference, *next);
      if (options_.skipself && sameLocus) {
        ++next;
        continue;
      }
      if (options_.freepass && sameLocus) {
        batch.candidates.push_back(next);
        batch.talliedAt.push_back(-1);
        // A perfect tag: the scan stops here.
        ++next;
        return nullptr;
      }
      const std::size_t k = static_cast<std::size_t>(next - testSnps.begin());
      // The run: up to the window's end, the batch's room or a SNP at the
      // reference's locus.
      const std::size_t limit = std::min<std::size_t>(
          static_cast<std::size_t>(std::min(windowEnd, testSnps.end()) - next),
          CANDIDATES_PER_BATCH - batch.candidates.size());
      std::size_t length = 1;
      while (length < limit && !(locusMatters && AtSameLocus(reference, next[length]))) ++length;
      length = testCopies_.RunFrom(k, length);
      std::size_t done = 0;
      if (length > 0) {
        const CPackedGenotypes* group = nullptr;
        std::size_t index = 0;
        testCopies_.Tested(k, group, index);
        const std::size_t before = batch.tallyCount;
        done = TallyPackedRun(store, 0, *group, index, length, batch.tallies + before);
        for (std::size_t j = 0; j < done; ++j) {
          batch.candidates.push_back(testSnps.begin() + testCopies_.SharedWith(k + j));
          batch.talliedAt.push_back(static_cast<int>(before + j));
          if (MayBePerfect(batch.tallies[before + j])) {
            batch.tallyCount = before + j + 1;
            next += static_cast<std::ptrdiff_t>(j + 1);
            return nullptr;
          }
        }
        batch.tallyCount = before + done;
        next += static_cast<std::ptrdiff_t>(done);
      }
      if (done > 0) continue;
      // One candidate alone: its copy failed, or its tally fails.
      try {
        const CPackedGenotypes* group = nullptr;
        std::size_t index = 0;
        testCopies_.Tested(k, group, index);
        batch.tallies[batch.tallyCount] = TallyPackedPair(store, 0, *group, index);
      } catch (...) {
        return std::current_exception();
      }
      batch.candidates.push_back(testSnps.begin() + testCopies_.SharedWith(k));
      batch.talliedAt.push_back(static_cast<int>(batch.tallyCount));
      ++next;
      if (MayBePerfect(batch.tallies[batch.tallyCount++])) return nullptr;
    }
    return nullptr;
  }

  // Whether the tallies leave two opposite haplotypes without a direct
  // count, as every perfect tag's do (r2 1 needs D^2 = pA1 pA2 pB1 pB2, two
  // opposite haplotypes of frequency 0); the batch ends after such a
  // candidate, since the scan may stop there and what comes after it would
  // be tallied for nothing. Only the batches' ends move: the scan, its
  // estimates and its failures stay as they are.
  static bool MayBePerfect(const CPairTallies& t) {
    return (t.h12 == 0 && t.h21 == 0) || (t.h11 == 0 && t.h22 == 0);
  }

  /*
   * The r2 of the batch's tally sets, the exact EM run only for those that
   * may matter beyond their table text. With r_i the EM's r2 of candidate i
   * (1 for a free pass) and [lo_i, hi_i] any enclosure of it (CertifiedEm.h:
   * the cheap one over the whole path, the certificate's, or both
   * intersected; lo = hi = r_i where it is known without the EM), let
   *   M = max(best r2 before the batch, lo_i over every candidate i).
   * A candidate with hi_i < M and hi_i <= ALMOST_ONE ("dominated") has r_i
   * below M and is not a perfect tag. Take the scan of the batch as
   * TakeBatch makes it: from best r2 b0 (at most ALMOST_ONE, or the scan had
   * stopped), it visits candidates up to the first perfect one (r_i >
   * ALMOST_ONE) or the batch's end, and ends with the best r2 max(b0, the
   * visited r_i) and, where that is above b0, the first visited candidate
   * that reaches it as the tag (only a greater r2 replaces the best, so the
   * first of equal ones stays). Leaving a dominated candidate out of that
   * scan changes none of it:
   *   - it is not perfect, so the first perfect candidate and with it the
   *     visited candidates are the same;
   *   - its r_i is below the final best: if the candidate j giving M (or b0
   *     giving it) is visited, the best reaches r_j >= lo_j = M > r_i; if
   *     not, the scan stopped at a perfect candidate before j, whose r2 is
   *     above ALMOST_ONE >= hi_i >= r_i. So it neither is the tag nor
   *     comes before it among equals, and the best r2 is the same.
   * (In between, the running best of the shortened scan can be below the
   * full one's; only the end of each batch is seen.) So the records, the
   * best r2 and its bin, and the perfect-tag stop are those of the EMs of
   * the others (and of any dominated ones among them) alone: TakeBatch
   * passes by a dominated candidate whose EM is not run, writing only its
   * table line.
   *
   * In steps: the cheap enclosures of every tally set; the certificate for
   * those they leave undominated; the exact EM for those still undominated
   * (M only grows, so what was dominated stays so), which SettleBatch leaves
   * open and RunExact runs, together with those of the chunk's other scans.
   * Every candidate that may be perfect then has its exact r2, the others
   * are not perfect: the first perfect one is known, and so are the
   * candidates the scan visits. With a full table, each visited one without
   * its exact r2 needs the EM's 4-decimal text: the certificate's where it
   * proves one, else the EM's (SettleBatchForTable). Tallying is done and
   * its failure kept before any of this, so a failure surfaces at the same
   * candidate.
   */
  void SettleBatch(double bestBefore, CandidateBatch& batch) const {
    if (fullTable_) return SettleBatchForTable(bestBefore, batch);
    const std::size_t count = batch.tallyCount;
    EncloseRsqOverPath(batch.tallies, count, batch.enclosure);
    for (std::size_t i = 0; i < count; ++i) {
      batch.exact[i] = batch.enclosure[i].exact;
      batch.rsq[i] = batch.enclosure[i].text;
    }
    double dominant = Dominant(bestBefore, batch);
    const auto dominated = [&](std::size_t i) {
      return batch.enclosure[i].hi < dominant && batch.enclosure[i].hi <= ALMOST_ONE;
    };
    Pick(batch, [&](std::size_t i) { return !batch.exact[i] && !dominated(i); });
    Certify(batch);
    // Only the enclosures just certified can have narrowed.
    for (std::size_t k = 0; k < batch.openAt.size(); ++k)
      dominant = std::max(dominant, batch.enclosure[batch.openAt[k]].lo);
    Pick(batch, [&](std::size_t i) { return !batch.exact[i] && !dominated(i); });
  }

  /*
   * The same with a full table, where every visited candidate needs its
   * text: the certificate for every tally set at once (its enclosures serve
   * the dominance as well as any other, and the cheap ones would be only
   * narrowed by it), then one exact EM for those still undominated and for
   * those whose text the certificate leaves open. Those past the first
   * perfect candidate, which the scan does not visit, may take an EM they
   * did not need; nothing of them is written.
   */
  void SettleBatchForTable(double bestBefore, CandidateBatch& batch) const {
    const std::size_t count = batch.tallyCount;
    EncloseRsq(batch.tallies, count, batch.enclosure);
    for (std::size_t i = 0; i < count; ++i) {
      batch.exact[i] = batch.enclosure[i].exact;
      batch.rsq[i] = batch.enclosure[i].text;
    }
    const double dominant = Dominant(bestBefore, batch);
    Pick(batch, [&](std::size_t i) {
      const RsqEnclosure& e = batch.enclosure[i];
      return !e.exact && (!e.textKnown || !(e.hi < dominant && e.hi <= ALMOST_ONE));
    });
  }

  // M of SettleBatch for the enclosures the batch holds: the best r2 before
  // the batch, the lower ends of the tally sets' ranges, and 1 for a free
  // pass (only ever a batch's last candidate).
  static double Dominant(double bestBefore, const CandidateBatch& batch) {
    double dominant = bestBefore;
    for (std::size_t i = 0; i < batch.tallyCount; ++i)
      dominant = std::max(dominant, batch.enclosure[i].lo);
    if (!batch.talliedAt.empty() && batch.talliedAt.back() < 0) dominant = std::max(dominant, 1.0);
    return dominant;
  }

  // Gathers the tally sets i where take(i) holds into the batch's open ones.
  template <typename Take>
  static void Pick(CandidateBatch& batch, Take take) {
    batch.open.clear();
    batch.openAt.clear();
    for (std::size_t i = 0; i < batch.tallyCount; ++i)
      if (take(i)) {
        batch.open.push_back(batch.tallies[i]);
        batch.openAt.push_back(static_cast<int>(i));
      }
  }

  // The certificates of the open tally sets, intersected with the ranges
  // they had; the certificate's text where it proves one.
  static void Certify(CandidateBatch& batch) {
    EncloseRsq(batch.open.data(), batch.open.size(), batch.openEnclosure);
    for (std::size_t k = 0; k < batch.open.size(); ++k) {
      RsqEnclosure& e = batch.enclosure[batch.openAt[k]];
      const RsqEnclosure& certified = batch.openEnclosure[k];
      e.lo = std::max(e.lo, certified.lo);
      e.hi = std::min(e.hi, certified.hi);
      e.textKnown = certified.textKnown;
      e.text = certified.text;
      batch.rsq[batch.openAt[k]] = certified.text;
    }
  }

  // Room in the scan's lines for one line of each candidate of its window,
  // so that they are not copied as they grow.
  void ReserveLines(ReferenceScan& scan) const {
    const std::vector<CSnpData>& testSnps = testPanel_.snp;
    const SnpIterator end = std::min(scan.window.second, testSnps.end());
    const std::size_t first = static_cast<std::size_t>(scan.window.first - testSnps.begin());
    const std::size_t last = static_cast<std::size_t>(end - testSnps.begin());
    if (first >= last) return;
    const std::string_view lastPrefix = testPrefixes_.Of(last - 1);
    const std::size_t testBytes =
        static_cast<std::size_t>(lastPrefix.data() + lastPrefix.size() - testPrefixes_.Of(first).data());
    scan.lines.reserve((last - first) * (scan.prefix.size() + CRsqTexts::STORED_BYTES + 1) + testBytes);
  }

  // The exact EM of the open tally sets of the live scans before stop's,
  // in one run.
  static void RunExact(ChunkRoom& room, std::size_t stop) {
    const std::vector<std::unique_ptr<ReferenceScan>>& scans = room.scans;
    std::vector<CPairTallies>& open = room.open;
    open.clear();
    for (std::size_t j = 0; j < stop; ++j)
      if (scans[j]->live) open.insert(open.end(), scans[j]->batch.open.begin(), scans[j]->batch.open.end());
    room.rsq.resize(open.size());
    EstimateRsqBatch(open.data(), open.size(), room.rsq.data());
    std::size_t done = 0;
    for (std::size_t j = 0; j < stop; ++j) {
      if (!scans[j]->live) continue;
      CandidateBatch& batch = scans[j]->batch;
      for (std::size_t k = 0; k < batch.open.size(); ++k) {
        batch.exact[batch.openAt[k]] = true;
        batch.rsq[batch.openAt[k]] = room.rsq[done + k];
      }
      done += batch.open.size();
    }
  }

  // Takes the batch's candidates in order into the best tag and, with a
  // full table, into its lines; true at a perfect tag, after which no
  // candidate is taken. A candidate without its exact r2 cannot be the best
  // (SettleBatch) and gives only its line.
  bool TakeBatch(const std::string& referencePrefix, const CandidateBatch& batch, BestTag& best,
                 std::string& tableLines) const {
    for (std::size_t c = 0; c < batch.candidates.size(); ++c) {
      const CSnpData& tested = *batch.candidates[c];
      const int at = batch.talliedAt[c];
      const double r2 = at < 0 ? 1 : batch.rsq[at];
      if (fullTable_)
        AppendPairLine(tableLines, referencePrefix,
                       testPrefixes_.Of(static_cast<std::size_t>(batch.candidates[c] - testPanel_.snp.begin())), r2);
      if (at >= 0 && !batch.exact[at]) continue;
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
  const CSnpLinePrefixes testPrefixes_;  // of the test panel, for the full table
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
// processed. With releaseGenotypes (and two panel objects) the genotypes are
// given back once packed: the test SNPs' when their copies are, and, when
// refPositions lists no position twice, each reference SNP's once it has
// been compared.
//
// Preconditions: every entry of refPositions is a position in refPanel.snp;
// testPanel.snp is sorted by CSnpLess; both panels hold the same samples at
// the same genotype positions (CalculateRS fails on a test SNP too short for
// the reference panel's sample positions).
int ProcessLDBetweenPanels(CSnpPanel& refPanel, CSnpPanel& testPanel, opt2 options,
                           const std::vector<int>& refPositions, vPairDouble& histogram,
                           std::vector<CSnpPair>* results, std::string name,
                           bool releaseGenotypes) {
  std::unique_ptr<CReportWriter> fullTable;
  if (options.AllPairRsq)
    fullTable.reset(new CReportWriter(options.ResultFileBase + "." + name + ".full.table.txt"));

  ResetHistogram(histogram);

  SampleIndexList unrelated;
  refPanel.GetUnrelatedSampleIndex(unrelated);
  // The tallies are sums over the samples, so any order of them gives the
  // same ones; in position order, SNPs held as read calls pack word by word.
  std::sort(unrelated.begin(), unrelated.end());

  std::cout << std::fixed;

  // Tells this call's chunk rooms from those an earlier one left on a thread.
  static std::atomic<unsigned long> lastCall(0);
  const unsigned long call = ++lastCall;
  const CBestTagSearch search(refPanel, testPanel, options, unrelated, fullTable != nullptr,
                              static_cast<int>(histogram.size()));
  // The test panel lives on in its packed copies; a reference SNP is
  // compared by one chunk only, unless it is listed twice.
  const auto release = [](CSnpData& snp) {
    std::vector<CGenotype>().swap(snp.geno);
    snp.calls = CReadCalls();
  };
  const bool separatePanels = releaseGenotypes && &testPanel != &refPanel;
  // The room given back is handed to the system (malloc_trim), here and once
  // the references are done, so that the memory of the run falls instead of
  // staying with the allocator. Not while the chunks run: each hand-back
  // interrupts every CPU of the run, and the room the references give back
  // serves the chunks' lines and records meanwhile, so the peak stays.
  if (separatePanels) {
    for (CSnpData& snp : testPanel.snp) release(snp);
    malloc_trim(0);
  }
  bool releaseReferences = separatePanels;
  std::vector<char> listed(separatePanels ? refPanel.snp.size() : 0, 0);
  for (std::size_t r = 0; releaseReferences && r < refPositions.size(); ++r)
    releaseReferences = !listed[refPositions[r]]++;

  // Chunks of reference positions are compared side by side and taken in
  // order: records, bins and table lines come as from one pass in order.
  const std::size_t chunkCount =
      (refPositions.size() + REFERENCE_SNPS_PER_CHUNK - 1) / REFERENCE_SNPS_PER_CHUNK;
  std::vector<ComparisonChunk> chunks(chunkCount);
  // One record per reference position: room for them at once, so that the
  // records are not copied, twice the room held, as the list grows.
  if (results != nullptr) results->reserve(results->size() + refPositions.size());
  int processed = 0;
  CProgress progress("Finding best tags", refPositions.size());
  RunChunksInOrder(
      chunkCount,
      [&](std::size_t chunk) {
        ComparisonChunk& out = chunks[chunk];
        thread_local CBestTagSearch::ChunkRoom room;
        if (room.call != call) {
          room.scans.clear();
          room.call = call;
        }
        while (room.scans.size() < REFERENCE_SNPS_PER_CHUNK)
          room.scans.emplace_back(new CBestTagSearch::ReferenceScan(unrelated));
        const std::size_t first = chunk * REFERENCE_SNPS_PER_CHUNK;
        const std::size_t last = std::min(refPositions.size(), first + REFERENCE_SNPS_PER_CHUNK);
        const CSnpData* references[REFERENCE_SNPS_PER_CHUNK];
        for (std::size_t r = first; r < last; ++r) references[r - first] = &refPanel.snp[refPositions[r]];
        try {
          search.CompareChunk(references, last - first, room, out);
          if (releaseReferences)
            for (std::size_t r = first; r < last; ++r) release(refPanel.snp[refPositions[r]]);
        } catch (...) {
          out.failure = std::current_exception();
        }
      },
      [&](std::size_t chunk) {
        ComparisonChunk& in = chunks[chunk];
        progress.Advance(in.records.size());
        if (fullTable)
          for (const std::string& lines : in.tableLines) fullTable->Text(lines);
        if (results != nullptr)
          results->insert(results->end(), std::make_move_iterator(in.records.begin()),
                          std::make_move_iterator(in.records.end()));
        for (int bin : in.bins) {
          histogram[bin].second += 1;
          ++processed;
        }
        if (in.failure) std::rethrow_exception(in.failure);
        // Swapped with empty ones, since a string assigned an empty one keeps
        // its buffer.
        std::vector<CSnpPair>().swap(in.records);
        std::vector<int>().swap(in.bins);
        std::vector<std::string>().swap(in.tableLines);
      });

  // Once the workers are gone: the hand-back then interrupts no other CPU.
  if (releaseReferences) malloc_trim(0);
  if (fullTable) fullTable->Close();

  CumulateHistogram(histogram, processed);

  return processed;
}

int ProcessLDBetweenPanels(CSnpPanel& refPanel, CSnpPanel& testPanel, opt2 options,
                           const std::vector<int>& refPositions, vPairDouble& histogram,
                           std::vector<CSnpPair>* results, std::string name) {
  return ProcessLDBetweenPanels(refPanel, testPanel, options, refPositions, histogram, results,
                                name, false);
}

}  // namespace orvsnp
