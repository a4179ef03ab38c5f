// The two-panel run's r2: decided from the certificate where it gives one
// text and one bin, lanes of EMs at a time, and the exact batch EM for every
// other tally set.
#include "SnpData/ld/CertifiedEm.h"

#include <vector>

#include "SnpData/ld/EmCertificate.h"
#include "SnpData/ld/EmSteps.h"
#include "SnpData/ld/LdKernels.h"

// The lanes are vectors of doubles; they never cross a call boundary, so
// GCC's note on their calling convention does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace orvsnp {

namespace {

using namespace em;

typedef double Lanes4 __attribute__((vector_size(4 * sizeof(double))));
typedef double Lanes8 __attribute__((vector_size(8 * sizeof(double))));

// Where the tallies the certificate leaves open go, with their places.
struct OpenTallies {
  std::vector<CPairTallies> tallies;
  std::vector<std::size_t> at;
};

/*
 * Settles the tallies that need no EM at once (0 for a degenerate pair, the
 * direct frequencies' r2 without unresolved double heterozygotes), gives
 * the others to the certificate a lane-full at a time (idle lanes hold
 * harmless tallies) and keeps those it leaves open, or that are too large
 * for it, for the exact EM.
 */
template <typename Real>
TAGREACH_ALWAYS_INLINE std::size_t CertifyAll(const CPairTallies* tallies, std::size_t count,
                                                             double* out, OpenTallies& open) {
  const int LANES = sizeof(Real) / sizeof(double);
  std::size_t group[LANES];
  int filled = 0;
  std::size_t decided = 0;
  for (std::size_t i = 0;; ++i) {
    const bool last = i == count;
    if (!last) {
      const CPairTallies& t = tallies[i];
      if (IsDegenerate(t)) {
        out[i] = 0;
      } else if (t.nDH == 0) {
        out[i] = RsqOf(DirectFrequencies(t, ChromosomesOf(t)));
      } else if (!(ChromosomesOf(t) <= CERTIFIED_MAX_CHROMOSOMES)) {
        open.tallies.push_back(t);
        open.at.push_back(i);
      } else {
        group[filled++] = i;
      }
    }
    if (filled == LANES || (last && filled > 0)) {
      Real h[5] = {};
      for (int lane = 0; lane < LANES; ++lane) {
        const bool busy = lane < filled;
        const CPairTallies& t = tallies[group[busy ? lane : 0]];
        h[0][lane] = busy ? t.h11 : 1;
        h[1][lane] = busy ? t.h12 : 1;
        h[2][lane] = busy ? t.h21 : 1;
        h[3][lane] = busy ? t.h22 : 1;
        h[4][lane] = busy ? t.nDH : 1;
      }
      certificate::Lanes<Real> result = {};
      certificate::Certify<Real>(h[0], h[1], h[2], h[3], h[4], result);
      for (int lane = 0; lane < filled; ++lane) {
        if (result.outcome[lane] == static_cast<double>(CertificateOutcome::Decided)) {
          out[group[lane]] = result.rsq[lane];
          ++decided;
        } else {
          open.tallies.push_back(tallies[group[lane]]);
          open.at.push_back(group[lane]);
        }
      }
      filled = 0;
    }
    if (last) return decided;
  }
}

typedef std::size_t (*CertifyKernel)(const CPairTallies*, std::size_t, double*, OpenTallies&);

std::size_t CertifyBaseline(const CPairTallies* tallies, std::size_t count, double* out, OpenTallies& open) {
  return CertifyAll<Lanes4>(tallies, count, out, open);
}

#ifdef TAGREACH_X86_KERNELS
TAGREACH_TARGET_AVX2 std::size_t CertifyAvx2(const CPairTallies* tallies, std::size_t count, double* out,
                                             OpenTallies& open) {
  return CertifyAll<Lanes4>(tallies, count, out, open);
}

// 4 lanes with AVX-512's instructions: faster than 8 on the machines
// measured.
TAGREACH_TARGET_AVX512 std::size_t CertifyAvx512(const CPairTallies* tallies, std::size_t count, double* out,
                                                 OpenTallies& open) {
  return CertifyAll<Lanes4>(tallies, count, out, open);
}

const KernelTable<CertifyKernel> CERTIFY_KERNELS = {{
    {&CertifyBaseline, KernelLevel::Baseline},
    {&CertifyAvx2, KernelLevel::Avx2},
    {&CertifyAvx512, KernelLevel::Avx512},
}};
#else
const KernelTable<CertifyKernel> CERTIFY_KERNELS = {{
    {&CertifyBaseline, KernelLevel::Baseline},
    {&CertifyBaseline, KernelLevel::Baseline},
    {&CertifyBaseline, KernelLevel::Baseline},
}};
#endif

}  // namespace

std::size_t EstimateRsqForTable(const CPairTallies* tallies, std::size_t count, double* out,
                                KernelLevel level) {
  Require(CpuRunsLevel(level), "CpuRunsLevel(level)");
  OpenTallies open;
  const std::size_t decided = CERTIFY_KERNELS.At(level)(tallies, count, out, open);
  std::vector<double> exact(open.tallies.size());
  EstimateRsqBatch(open.tallies.data(), open.tallies.size(), exact.data(), level);
  for (std::size_t k = 0; k < open.at.size(); ++k) out[open.at[k]] = exact[k];
  return decided;
}

std::size_t EstimateRsqForTable(const CPairTallies* tallies, std::size_t count, double* out) {
  static const KernelLevel level = ChosenKernelLevel();
  return EstimateRsqForTable(tallies, count, out, level);
}

}  // namespace orvsnp
