// The two-panel run's r2: decided from the certificate where it gives one
// text and one bin, lanes of EMs at a time, and the exact batch EM for every
// other tally set.
#include "SnpData/ld/CertifiedEm.h"

#include <cmath>
#include <vector>

#include "SnpData/ld/EmCertificate.h"
#include "SnpData/ld/EmSteps.h"
#include "SnpData/ld/LdKernels.h"
#include "SnpData/ld/TwinLanes.h"

// The lanes are vectors of doubles; they never cross a call boundary, so
// GCC's note on their calling convention does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace orvsnp {

namespace {

using namespace em;

typedef double Lanes4 __attribute__((vector_size(4 * sizeof(double))));
typedef twin::Twin<Lanes4> Twin4;

// A lane of a vector set.
TAGREACH_ALWAYS_INLINE void SetLane(Lanes4& v, int lane, double x) { v[lane] = x; }
TAGREACH_ALWAYS_INLINE void SetLane(Twin4& v, int lane, double x) { v.Set(lane, x); }

/*
 * Settles the tallies that need no EM at once (0 for a degenerate pair, the
 * direct frequencies' r2 without unresolved double heterozygotes: both are
 * what the EM returns for them), gives the others to the certificate a
 * lane-full at a time (idle lanes hold harmless tallies), and tells the sink
 * of each: Exact(i, r2), Open(i) for those too large for the certificate,
 * Certified(i, result, lane) for the others.
 */
template <typename Real, typename Sink>
TAGREACH_ALWAYS_INLINE void CertifyAll(const CPairTallies* tallies, std::size_t count, Sink& sink) {
  const int LANES = sizeof(Real) / sizeof(double);
  std::size_t group[LANES];
  int filled = 0;
  for (std::size_t i = 0;; ++i) {
    const bool last = i == count;
    if (!last) {
      const CPairTallies& t = tallies[i];
      if (IsDegenerate(t)) {
        sink.Exact(i, 0);
      } else if (t.nDH == 0) {
        sink.Exact(i, RsqOf(DirectFrequencies(t, ChromosomesOf(t))));
      } else if (!(ChromosomesOf(t) <= CERTIFIED_MAX_CHROMOSOMES)) {
        sink.Open(i);
      } else {
        group[filled++] = i;
      }
    }
    if (filled == LANES || (last && filled > 0)) {
      Real h[5] = {};
      for (int lane = 0; lane < LANES; ++lane) {
        const bool busy = lane < filled;
        const CPairTallies& t = tallies[group[busy ? lane : 0]];
        SetLane(h[0], lane, busy ? t.h11 : 1);
        SetLane(h[1], lane, busy ? t.h12 : 1);
        SetLane(h[2], lane, busy ? t.h21 : 1);
        SetLane(h[3], lane, busy ? t.h22 : 1);
        SetLane(h[4], lane, busy ? t.nDH : 1);
      }
      certificate::Lanes<Real> result = {};
      certificate::Certify<Real>(h[0], h[1], h[2], h[3], h[4], result);
      for (int lane = 0; lane < filled; ++lane) sink.Certified(group[lane], result, lane);
      filled = 0;
    }
    if (last) return;
  }
}

// The table's r2: the certificate's double where it decides text and bin;
// the others are kept, with their places, for the exact EM.
struct TableSink {
  const CPairTallies* tallies;
  double* out;
  std::vector<CPairTallies> open;
  std::vector<std::size_t> at;
  std::size_t decided = 0;

  void Exact(std::size_t i, double rsq) { out[i] = rsq; }
  void Open(std::size_t i) {
    open.push_back(tallies[i]);
    at.push_back(i);
  }
  template <typename Real>
  void Certified(std::size_t i, const certificate::Lanes<Real>& result, int lane) {
    if (result.outcome[lane] != static_cast<double>(CertificateOutcome::Decided)) return Open(i);
    out[i] = result.rsq[lane];
    ++decided;
  }
};

// The enclosures of RsqEnclosure (CertifiedEm.h): the certificate's range
// of r2 widened by ENCLOSURE_SLACK, its double where the text is decided
// (outcomes Decided and BinBoundary: the text test is made first), nothing
// where it has no band.
struct EnclosureSink {
  RsqEnclosure* out;

  void Exact(std::size_t i, double rsq) { out[i] = RsqEnclosure{rsq, rsq, rsq, true, true}; }
  void Open(std::size_t i) { out[i] = RsqEnclosure{-HUGE_VAL, HUGE_VAL, 0, false, false}; }
  template <typename Real>
  void Certified(std::size_t i, const certificate::Lanes<Real>& result, int lane) {
    const double outcome = result.outcome[lane];
    const bool banded = outcome == static_cast<double>(CertificateOutcome::Decided) ||
                        outcome == static_cast<double>(CertificateOutcome::TextBoundary) ||
                        outcome == static_cast<double>(CertificateOutcome::BinBoundary);
    if (!banded) return Open(i);
    const bool textKnown = outcome != static_cast<double>(CertificateOutcome::TextBoundary);
    out[i] = RsqEnclosure{result.rsqLo[lane] - ENCLOSURE_SLACK, result.rsqHi[lane] + ENCLOSURE_SLACK,
                          result.rsq[lane], false, textKnown};
  }
};

// The same loop, inlined into each level's kernel: one vector of 4 lanes on
// the baseline; two of them side by side (8 lanes) with AVX2 and AVX-512
// (the certificate waits mostly on the latency of one chain: two took 48
// instead of 68 ns per tally set with AVX-512, 49 instead of 74 with AVX2, on the
// bench panels' tallies; a single 8-lane vector was slower than 4 lanes, as
// GCC takes some of its masks apart lane by lane). A lane's result does not
// depend on its neighbours, so every kernel gives the same doubles.
template <typename Sink>
void CertifyBaseline(const CPairTallies* tallies, std::size_t count, Sink& sink) {
  CertifyAll<Lanes4>(tallies, count, sink);
}

#ifdef TAGREACH_X86_KERNELS
template <typename Sink>
TAGREACH_TARGET_AVX2 void CertifyAvx2(const CPairTallies* tallies, std::size_t count, Sink& sink) {
  CertifyAll<Twin4>(tallies, count, sink);
}

template <typename Sink>
TAGREACH_TARGET_AVX512 void CertifyAvx512(const CPairTallies* tallies, std::size_t count, Sink& sink) {
  CertifyAll<Twin4>(tallies, count, sink);
}

template <typename Sink>
const KernelTable<void (*)(const CPairTallies*, std::size_t, Sink&)> CERTIFY_KERNELS = {{
    {&CertifyBaseline<Sink>, KernelLevel::Baseline},
    {&CertifyAvx2<Sink>, KernelLevel::Avx2},
    {&CertifyAvx512<Sink>, KernelLevel::Avx512},
}};
#else
template <typename Sink>
const KernelTable<void (*)(const CPairTallies*, std::size_t, Sink&)> CERTIFY_KERNELS = {{
    {&CertifyBaseline<Sink>, KernelLevel::Baseline},
    {&CertifyBaseline<Sink>, KernelLevel::Baseline},
    {&CertifyBaseline<Sink>, KernelLevel::Baseline},
}};
#endif

}  // namespace

std::size_t EstimateRsqForTable(const CPairTallies* tallies, std::size_t count, double* out,
                                KernelLevel level) {
  Require(CpuRunsLevel(level), "CpuRunsLevel(level)");
  TableSink sink{tallies, out, {}, {}};
  CERTIFY_KERNELS<TableSink>.At(level)(tallies, count, sink);
  std::vector<double> exact(sink.open.size());
  EstimateRsqBatch(sink.open.data(), sink.open.size(), exact.data(), level);
  for (std::size_t k = 0; k < sink.at.size(); ++k) out[sink.at[k]] = exact[k];
  return sink.decided;
}

std::size_t EstimateRsqForTable(const CPairTallies* tallies, std::size_t count, double* out) {
  static const KernelLevel level = ChosenKernelLevel();
  return EstimateRsqForTable(tallies, count, out, level);
}

void EncloseRsq(const CPairTallies* tallies, std::size_t count, RsqEnclosure* out, KernelLevel level) {
  Require(CpuRunsLevel(level), "CpuRunsLevel(level)");
  EnclosureSink sink{out};
  CERTIFY_KERNELS<EnclosureSink>.At(level)(tallies, count, sink);
}

void EncloseRsqOverPath(const CPairTallies* tallies, std::size_t count, RsqEnclosure* out) {
  for (std::size_t i = 0; i < count; ++i) {
    const CPairTallies& t = tallies[i];
    if (IsDegenerate(t)) {
      out[i] = RsqEnclosure{0, 0, 0, true, true};
    } else if (t.nDH == 0) {
      const double rsq = RsqOf(DirectFrequencies(t, ChromosomesOf(t)));
      out[i] = RsqEnclosure{rsq, rsq, rsq, true, true};
    } else if (!(ChromosomesOf(t) <= CERTIFIED_MAX_CHROMOSOMES)) {
      out[i] = RsqEnclosure{-HUGE_VAL, HUGE_VAL, 0, false, false};
    } else {
      const double n = ChromosomesOf(t);
      const double A = t.h11 + t.h12 + t.nDH, B = t.h11 + t.h21 + t.nDH;
      double lo, hi;
      certificate::RsqRangeOver<double>(t.h11, n, A * B, (A * (n - A)) * (B * (n - B)), certificate::D_ROUNDING * n * n,
                                        0, t.nDH, lo, hi);
      out[i] = RsqEnclosure{lo - ENCLOSURE_SLACK, hi + ENCLOSURE_SLACK, 0, false, false};
    }
  }
}

void EncloseRsq(const CPairTallies* tallies, std::size_t count, RsqEnclosure* out) {
  static const KernelLevel level = ChosenKernelLevel();
  EncloseRsq(tallies, count, out, level);
}

}  // namespace orvsnp
