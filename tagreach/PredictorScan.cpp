// Scan of a phased panel for the best one-, two- and three-SNP predictors of
// every target SNP within a distance window, written as a table.
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "SnpData/ReportFile.h"
#include "tagreach/TagReach.h"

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

void WriteHeader(std::ostream& out, bool threeMarker) {
  out << "TargetSNP\tPosition\tPredictorOne\tPosition\tPredictorTwo\tPosition\t";
  if (threeMarker) out << "PredictorThree\tPosition\t";
  out << "r^2\n";
}

void WriteCells(std::ostream& out, const char* name, const char* position, int count) {
  for (int c = 0; c < count; ++c) out << name << '\t' << position << '\t';
}

// One data line: the target, its predictor cells (as many as the header has)
// and the best r2 in the stream's default floating-point form.
void WriteTargetLine(std::ostream& out, const std::vector<HaplotypeData>& haplo,
                     const HaplotypeData& target, const PredictorSet& best, bool threeMarker) {
  const int predictorColumns = threeMarker ? 3 : 2;
  out << target.snpID << '\t' << target.pos << '\t';
  for (int m = 0; m < best.size; ++m)
    out << haplo[best.member[m]].snpID << '\t' << haplo[best.member[m]].pos << '\t';
  if (best.size == 0) {
    WriteCells(out, NO_NEIGHBOR, NO_POSITION, predictorColumns);
  } else {
    if (best.size < 2) WriteCells(out, NO_SECOND_PREDICTOR, NO_POSITION, 1);
    if (best.size < 3 && threeMarker) WriteCells(out, NO_THIRD_PREDICTOR, NO_POSITION, 1);
  }
  out << best.rsq << '\n';
}

// Best predictors of record i among the eligible records lo..hi: the single
// step (the target itself ends it with r2 1), then, while no set reaches 1,
// pairs and triples. A later set replaces the best only with a strictly
// greater r2; ties keep the first set in scan order.
PredictorSet FindBestPredictors(const std::vector<HaplotypeData>& haplo, std::size_t i,
                                std::size_t lo, std::size_t hi, const orvsnp::Hopt& options) {
  PredictorSet best;
  if (lo >= hi) return best;
  const HaplotypeData& target = haplo[i];
  auto eligible = [&](std::size_t k) { return !options.TwoPanelCoverage || haplo[k].isPredictor != 0; };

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

}  // namespace

// Writes the result table of the multi-marker run at ResultFileBase: a
// header, then one line per target (every record, or in two-panel coverage
// mode those with isTarget set). The table is opened before the scan, so a
// path that cannot be written fails at once; a failed write fails at the end.
// Precondition: panel.haplo is sorted by CHaploLess and its alleles are set.
void ProcessPanels(orvsnp::CSnpPanel& panel, const orvsnp::Hopt& options) {
  orvsnp::CReportFile table(options.ResultFileBase);
  std::ostream& out = table.Stream();
  WriteHeader(out, options.ThreeMarker);
  const std::vector<HaplotypeData>& haplo = panel.haplo;
  for (std::size_t i = 0; i < haplo.size(); ++i) {
    if (options.TwoPanelCoverage && haplo[i].isTarget == 0) continue;
    std::size_t lo, hi;
    FindWindow(haplo, i, options.window, lo, hi);
    const PredictorSet best = FindBestPredictors(haplo, i, lo, hi, options);
    WriteTargetLine(out, haplo, haplo[i], best, options.ThreeMarker);
  }
  table.Close();
}
