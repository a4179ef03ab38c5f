// Scan of a phased panel for the best one-, two- and three-SNP predictors of
// every target SNP within a distance window, written as a table.
#include "tagreach/multimarker/PredictorScan.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "SnpData/SnpData.h"
#include "tagreach/multimarker/PackedMarkers.h"
#include "tagreach/multimarker/MultiMarker.h"

namespace {

using orvsnp::HaplotypeData;

const char* const NO_SECOND_PREDICTOR = "No need of 2nd predictor";
const char* const NO_THIRD_PREDICTOR = "No need of 3nd predictor";
const char* const NO_NEIGHBOR = "No enough neighbor";
const char* const NO_POSITION = "NA";

// The best predictor set found for one target: up to three record indices.
struct PredictorSet {
  double rsq = 0;
  int size = 0;
  std::size_t member[3] = {0, 0, 0};

  void Set(double r, int count, std::size_t m1, std::size_t m2 = 0, std::size_t m3 = 0) {
    rsq = r;
    size = count;
    member[0] = m1;
    member[1] = m2;
    member[2] = m3;
  }
};

// One line of the result table: the target's record index and its best set.
struct TargetResult {
  std::size_t target;
  PredictorSet best;
};

// Distance between two positions, lower <= upper, without overflow.
double Distance(std::int64_t lower, std::int64_t upper) {
  return static_cast<double>(static_cast<std::uint64_t>(upper) - static_cast<std::uint64_t>(lower));
}

// The run lo..hi (both included) of records within windowBp of record i.
// Precondition: haplo is in ascending position order.
void FindWindow(const std::vector<HaplotypeData>& haplo, std::size_t i, double windowBp,
                std::size_t& lo, std::size_t& hi) {
  const std::int64_t targetPos = haplo[i].pos;
  lo = i;
  while (lo > 0 && Distance(haplo[lo - 1].pos, targetPos) <= windowBp) --lo;
  hi = i;
  while (hi + 1 < haplo.size() && Distance(targetPos, haplo[hi + 1].pos) <= windowBp) ++hi;
}

// The result table: the header (9 columns with the three-predictor step, 7
// without), then per target its name and position, the predictor cells
// (filled up to the header's width) and the best r2 in the stream's default
// floating-point form.
void WriteResultTable(std::ostream& out, const std::vector<HaplotypeData>& haplo,
                      const std::vector<TargetResult>& results, bool threeMarker) {
  auto cells = [&out](const char* name, const char* position, int count) {
    for (int c = 0; c < count; ++c) out << name << '\t' << position << '\t';
  };
  out << "TargetSNP\tPosition\tPredictorOne\tPosition\tPredictorTwo\tPosition\t";
  if (threeMarker) out << "PredictorThree\tPosition\t";
  out << "r^2\n";
  for (const TargetResult& result : results) {
    const HaplotypeData& target = haplo[result.target];
    const PredictorSet& best = result.best;
    out << target.snpID << '\t' << target.pos << '\t';
    for (int m = 0; m < best.size; ++m)
      out << haplo[best.member[m]].snpID << '\t' << haplo[best.member[m]].pos << '\t';
    if (best.size == 0) {
      cells(NO_NEIGHBOR, NO_POSITION, threeMarker ? 3 : 2);
    } else {
      if (best.size < 2) cells(NO_SECOND_PREDICTOR, NO_POSITION, 1);
      if (best.size < 3 && threeMarker) cells(NO_THIRD_PREDICTOR, NO_POSITION, 1);
    }
    out << best.rsq << '\n';
  }
}

// Best predictors of record i among the eligible records lo..hi: the single
// step (the target itself ends it with r2 1), then, while no set reaches 1,
// pairs and triples. A later set replaces the best only with a strictly
// greater r2; ties keep the first set in scan order. Scores with the plain
// estimators on the records.
PredictorSet FindBestPredictorsPlain(const std::vector<HaplotypeData>& haplo, std::size_t i,
                                     std::size_t lo, std::size_t hi, const orvsnp::Hopt& options) {
  PredictorSet best;
  if (lo >= hi) return best;
  const HaplotypeData& target = haplo[i];
  auto eligible = [&](std::size_t k) {
    return !options.TwoPanelCoverage || haplo[k].isPredictor != 0;
  };

  if (options.OneMarker) {
    for (std::size_t k = lo; k <= hi; ++k) {
      if (!eligible(k)) continue;
      if (k == i) {
        best.Set(1, 1, i);
        break;
      }
      const double r = CalculateRS(target, haplo[k]);
      if (r > best.rsq) best.Set(r, 1, k);
    }
  }

  if (options.TwoMarker && best.rsq < 1.0) {
    for (std::size_t j1 = lo; j1 < hi; ++j1) {
      if (!eligible(j1)) continue;
      for (std::size_t j2 = j1 + 1; j2 <= hi; ++j2) {
        if (j2 == i || !eligible(j2)) continue;
        const double r = TwoMarkerRsq(target, haplo[j1], haplo[j2]);
        if (r > best.rsq) best.Set(r, 2, j1, j2);
      }
    }
  }

  if (options.ThreeMarker && best.rsq < 1.0) {
    for (std::size_t k1 = lo; k1 < hi; ++k1) {
      if (!eligible(k1)) continue;
      for (std::size_t k2 = k1 + 1; k2 <= hi; ++k2) {
        if (!eligible(k2)) continue;
        for (std::size_t k3 = k2 + 1; k3 <= hi; ++k3) {
          if (!eligible(k3)) continue;
          const double r = ThreeMarkerRsq(target, haplo[k1], haplo[k2], haplo[k3]);
          if (r > best.rsq) best.Set(r, 3, k1, k2, k3);
        }
      }
    }
  }
  return best;
}

// The indices of the records that may predict, in ascending order: all of
// them, or in two-panel coverage mode those with isPredictor set.
std::vector<std::size_t> EligiblePredictors(const std::vector<HaplotypeData>& haplo,
                                            const orvsnp::Hopt& options) {
  std::vector<std::size_t> eligible;
  for (std::size_t k = 0; k < haplo.size(); ++k)
    if (!options.TwoPanelCoverage || haplo[k].isPredictor != 0) eligible.push_back(k);
  return eligible;
}

// The eligible predictors of one window, in ascending order.
struct WindowPredictors {
  const std::size_t* index;
  std::size_t count;
};

// As FindBestPredictorsPlain, in the same order of candidates, over the
// window's eligible records only and scored on the packed store. Pairs and
// triples get the best r2 so far as their floor, since only a greater value
// can replace the best set.
// Precondition: the scorer's store was built from the scanned records.
TAGREACH_ALWAYS_INLINE PredictorSet FindBestPackedPredictors(CPackedRsqScorer& scorer,
                                                             WindowPredictors window, std::size_t i,
                                                             std::size_t lo, std::size_t hi,
                                                             const orvsnp::Hopt& options) {
  PredictorSet best;
  if (lo >= hi) return best;
  const std::size_t* k = window.index;
  const std::size_t n = window.count;
  scorer.SetTarget(i);

  if (options.OneMarker) {
    for (std::size_t a = 0; a < n; ++a) {
      if (k[a] == i) {
        best.Set(1, 1, i);
        break;
      }
      const double r = scorer.SingleRsq(k[a]);
      if (r > best.rsq) best.Set(r, 1, k[a]);
    }
  }

  if (options.TwoMarker && best.rsq < 1.0) {
    for (std::size_t a = 0; a + 1 < n; ++a) {
      for (std::size_t b = a + 1; b < n; ++b) {
        if (k[b] == i) continue;
        scorer.SetPair(k[a], k[b]);
        const double r = scorer.PairRsq(best.rsq);
        if (r > best.rsq) best.Set(r, 2, k[a], k[b]);
      }
    }
  }

  if (options.ThreeMarker && best.rsq < 1.0) {
    for (std::size_t a = 0; a + 2 < n; ++a) {
      for (std::size_t b = a + 1; b + 1 < n; ++b) {
        scorer.SetPair(k[a], k[b]);
        for (std::size_t c = b + 1; c < n; ++c) {
          const double r = scorer.TripleRsq(k[c], best.rsq);
          if (r > best.rsq) best.Set(r, 3, k[a], k[b], k[c]);
        }
      }
    }
  }
  return best;
}

typedef PredictorSet (*PackedFinder)(CPackedRsqScorer&, WindowPredictors, std::size_t, std::size_t,
                                     std::size_t, const orvsnp::Hopt&);

PredictorSet FindBestPackedBaseline(CPackedRsqScorer& scorer, WindowPredictors window,
                                    std::size_t i, std::size_t lo, std::size_t hi,
                                    const orvsnp::Hopt& options) {
  return FindBestPackedPredictors(scorer, window, i, lo, hi, options);
}

using orvsnp::KernelLevel;

#ifdef TAGREACH_X86_KERNELS
// The same loops with the popcount instruction and the bound test's four
// lanes in one AVX2 register.
TAGREACH_TARGET_AVX2 PredictorSet FindBestPackedAvx2(CPackedRsqScorer& scorer, WindowPredictors window,
                                                     std::size_t i, std::size_t lo, std::size_t hi,
                                                     const orvsnp::Hopt& options) {
  return FindBestPackedPredictors(scorer, window, i, lo, hi, options);
}

const orvsnp::KernelTable<PackedFinder> FINDERS = {{
    {&FindBestPackedBaseline, KernelLevel::Baseline},
    {&FindBestPackedAvx2, KernelLevel::Avx2},
    {&FindBestPackedAvx2, KernelLevel::Avx2},  // no AVX-512 kernel yet
}};
#else
const orvsnp::KernelTable<PackedFinder> FINDERS = {{
    {&FindBestPackedBaseline, KernelLevel::Baseline},
    {&FindBestPackedBaseline, KernelLevel::Baseline},
    {&FindBestPackedBaseline, KernelLevel::Baseline},
}};
#endif

// Targets per chunk of the parallel scan.
const std::size_t TARGETS_PER_CHUNK = 8;

// SNPs per block of bit-planes in the scan: a few chunks' windows at common
// SNP densities, so that few blocks are held beyond the windows in flight.
const std::size_t SCAN_BLOCK_SNPS = 64;

// Releases a use of the store when the scope ends, also by a failure.
class CHeldUse {
 public:
  CHeldUse(CPackedPhasedSnps& snps, std::size_t use) : snps_(snps), use_(use) {
    snps_.AcquireUse(use_);
  }
  ~CHeldUse() { snps_.ReleaseUse(use_); }
  CHeldUse(const CHeldUse&) = delete;
  CHeldUse& operator=(const CHeldUse&) = delete;

 private:
  CPackedPhasedSnps& snps_;
  std::size_t use_;
};

}  // namespace

PackedScanBlocks ProcessPanelsInBlocks(orvsnp::CSnpPanel& panel, const orvsnp::Hopt& options,
                                       std::size_t blockSnps, KernelLevel level) {
  orvsnp::Require(orvsnp::CpuRunsLevel(level), "CpuRunsLevel(level)");
  orvsnp::CReportFile table(options.ResultFileBase);
  const std::vector<HaplotypeData>& haplo = panel.haplo;
  const std::vector<std::size_t> eligible = EligiblePredictors(haplo, options);
  const PackedFinder findBest = FINDERS.At(level);
  auto isTarget = [&](std::size_t i) { return !options.TwoPanelCoverage || haplo[i].isTarget != 0; };
  std::size_t targetCount = 0;
  for (std::size_t i = 0; i < haplo.size(); ++i) targetCount += isTarget(i);
  std::vector<TargetResult> results;
  results.reserve(targetCount);
  for (std::size_t i = 0; i < haplo.size(); ++i)
    if (isTarget(i)) results.push_back({i, PredictorSet()});

  // Each chunk reads the records from the lowest to the highest of its
  // targets' windows; the store packs those records' blocks while chunks
  // that need them are in flight.
  const std::size_t chunkCount = (results.size() + TARGETS_PER_CHUNK - 1) / TARGETS_PER_CHUNK;
  auto chunkEnd = [&](std::size_t chunk) {
    return std::min(results.size(), (chunk + 1) * TARGETS_PER_CHUNK);
  };
  std::vector<CPackedPhasedSnps::SnpIndexInterval> chunkRecords(chunkCount);
  for (std::size_t chunk = 0; chunk < chunkCount; ++chunk) {
    CPackedPhasedSnps::SnpIndexInterval& range = chunkRecords[chunk];
    range.first = haplo.size();
    range.last = 0;
    for (std::size_t r = chunk * TARGETS_PER_CHUNK; r < chunkEnd(chunk); ++r) {
      std::size_t lo, hi;
      FindWindow(haplo, results[r].target, options.window, lo, hi);
      range.first = std::min(range.first, lo);
      range.last = std::max(range.last, hi);
    }
  }
  CPackedPhasedSnps snps(haplo, std::move(chunkRecords), blockSnps);

  // Targets are scanned in chunks on every CPU the process may use, each
  // chunk with a scorer of its own; the results keep the targets' order.
  orvsnp::CProgress progress("Scanning targets", results.size());
  orvsnp::RunChunksInOrder(
      chunkCount,
      [&](std::size_t chunk) {
        const CHeldUse held(snps, chunk);
        CPackedRsqScorer scorer(snps);
        for (std::size_t r = chunk * TARGETS_PER_CHUNK; r < chunkEnd(chunk); ++r) {
          const std::size_t i = results[r].target;
          std::size_t lo, hi;
          FindWindow(haplo, i, options.window, lo, hi);
          const std::size_t first =
              std::lower_bound(eligible.begin(), eligible.end(), lo) - eligible.begin();
          const std::size_t last =
              std::upper_bound(eligible.begin() + first, eligible.end(), hi) - eligible.begin();
          const WindowPredictors window = {eligible.data() + first, last - first};
          results[r].best = findBest(scorer, window, i, lo, hi, options);
        }
      },
      [&](std::size_t chunk) { progress.Advance(chunkEnd(chunk) - chunk * TARGETS_PER_CHUNK); });
  const PackedScanBlocks blocks = {snps.UsedBlocks(), snps.PackedBlocks(), snps.PeakHeldBlocks(),
                                   snps.HeldBlocks()};
  WriteResultTable(table.Stream(), haplo, results, options.ThreeMarker);
  table.Close();
  return blocks;
}

// Writes the result table of the multi-marker run at ResultFileBase: a
// header, then one line per target (every record, or in two-panel coverage
// mode those with isTarget set). The table is opened before the scan, so a
// path that cannot be written fails at once; a failed write fails at the end.
// The records are packed into bit-planes in blocks while the chunks that
// read them are in flight; each window's candidates are its eligible
// records.
// Precondition: panel.haplo is sorted by CHaploLess and its alleles are set.
void ProcessPanels(orvsnp::CSnpPanel& panel, const orvsnp::Hopt& options) {
  ProcessPanelsInBlocks(panel, options, SCAN_BLOCK_SNPS, orvsnp::ChosenKernelLevel());
}

void ProcessPanelsPlain(orvsnp::CSnpPanel& panel, const orvsnp::Hopt& options) {
  orvsnp::CReportFile table(options.ResultFileBase);
  const std::vector<HaplotypeData>& haplo = panel.haplo;
  std::vector<TargetResult> results;
  for (std::size_t i = 0; i < haplo.size(); ++i) {
    if (options.TwoPanelCoverage && haplo[i].isTarget == 0) continue;
    std::size_t lo, hi;
    FindWindow(haplo, i, options.window, lo, hi);
    results.push_back({i, FindBestPredictorsPlain(haplo, i, lo, hi, options)});
  }
  WriteResultTable(table.Stream(), haplo, results, options.ThreeMarker);
  table.Close();
}

const char* ScanKernelName() { return FINDERS.ChosenName(); }
