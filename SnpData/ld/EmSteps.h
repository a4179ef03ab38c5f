// The steps of the two-SNP EM shared by the plain estimate, its fast
// stopping test and the batch estimate: every path runs the very same
// arithmetic, so their results agree bit for bit.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "SnpData/SnpData.h"

// Vectors of doubles pass between the inlined steps below; no vector crosses
// a call boundary, so GCC's note on their calling convention does not apply.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

namespace orvsnp {
namespace em {

// The double machine epsilon, added inside every logarithm of the likelihood.
const double LOG_EPSILON = 2.220446049250313e-16;
// Pseudo-count added to each direct tally for the start of the EM, and the
// four of them added to the number of chromosomes.
const double PSEUDO_COUNT = 0.1;
const double PSEUDO_CHROMOSOMES = 0.4;
const double START_LOG_LIKELIHOOD = -1e10;
const double CONVERGENCE_GAIN = 1e-8;
const int MAX_EM_PASSES = 1000;

// The EM's state after a pass: the four haplotype frequencies and the two
// phase products of the next E-step.
struct EmState {
  double p11, p12, p21, p22;
  double coupling, repulsion;
};

// The four arguments of the logarithms of the log-likelihood and the one of
// the unresolved double heterozygotes, each a frequency plus the epsilon.
struct LikelihoodArguments {
  double q[5];
};

// The direct tallies with their pseudo-counts give the first phase products.
inline EmState StartEm(const CPairTallies& t, double nChrom) {
  const double w = nChrom + PSEUDO_CHROMOSOMES;
  EmState s;
  s.p11 = s.p12 = s.p21 = s.p22 = 0;
  s.coupling = ((t.h22 + PSEUDO_COUNT) / w) * ((t.h11 + PSEUDO_COUNT) / w);
  s.repulsion = ((t.h21 + PSEUDO_COUNT) / w) * ((t.h12 + PSEUDO_COUNT) / w);
  return s;
}

// One pass: the expected coupling share of the unresolved double
// heterozygotes (E-step), then the frequencies and phase products (M-step).
// Real is double, or a vector of doubles for several EMs in lock-step: the
// operations are the same, element by element.
template <typename Real>
__attribute__((always_inline)) inline void EmPassOf(Real h11, Real h12, Real h21, Real h22, Real nDH, Real nChrom, Real& p11,
                     Real& p12, Real& p21, Real& p22, Real& coupling, Real& repulsion) {
  const Real c = coupling / (coupling + repulsion) * nDH;
  p11 = (h11 + c) / nChrom;
  p22 = (h22 + c) / nChrom;
  p12 = (h12 + (nDH - c)) / nChrom;
  p21 = ((nDH - c) + h21) / nChrom;
  coupling = p11 * p22;
  repulsion = p12 * p21;
}

inline void EmPass(const CPairTallies& t, double nChrom, EmState& s) {
  EmPassOf<double>(t.h11, t.h12, t.h21, t.h22, t.nDH, nChrom, s.p11, s.p12, s.p21, s.p22,
                   s.coupling, s.repulsion);
}

template <typename Real>
__attribute__((always_inline)) inline void ArgumentsOf(Real p11, Real p12, Real p21, Real p22, Real coupling, Real repulsion,
                        Real q[5]) {
  q[0] = p11 + LOG_EPSILON;
  q[1] = p12 + LOG_EPSILON;
  q[2] = p21 + LOG_EPSILON;
  q[3] = p22 + LOG_EPSILON;
  q[4] = coupling + repulsion + LOG_EPSILON;
}

inline LikelihoodArguments ArgumentsOf(const EmState& s) {
  LikelihoodArguments a;
  ArgumentsOf<double>(s.p11, s.p12, s.p21, s.p22, s.coupling, s.repulsion, a.q);
  return a;
}

// The log-likelihood of a pass, summed in this order.
inline double LogLikelihood(const CPairTallies& t, const LikelihoodArguments& a) {
  return t.h11 * std::log(a.q[0]) + t.h12 * std::log(a.q[1]) + t.h21 * std::log(a.q[2]) +
         t.h22 * std::log(a.q[3]) + t.nDH * std::log(a.q[4]);
}

inline bool IsDegenerate(const CPairTallies& t) {
  const bool snp1Monomorphic = t.h11 + t.h12 == 0 || t.h21 + t.h22 == 0;
  const bool snp2Monomorphic = t.h11 + t.h21 == 0 || t.h12 + t.h22 == 0;
  return (snp1Monomorphic || snp2Monomorphic) && t.nDH == 0;
}

inline double ChromosomesOf(const CPairTallies& t) { return t.h11 + t.h12 + t.h21 + t.h22 + 2 * t.nDH; }

inline EmState DirectFrequencies(const CPairTallies& t, double nChrom) {
  EmState s;
  s.p11 = t.h11 / nChrom;
  s.p12 = t.h12 / nChrom;
  s.p21 = t.h21 / nChrom;
  s.p22 = t.h22 / nChrom;
  s.coupling = s.repulsion = 0;
  return s;
}

inline double RsqOf(const EmState& s) {
  const double pA1 = s.p11 + s.p12;
  const double pB1 = s.p11 + s.p21;
  const double pA2 = s.p21 + s.p22;
  const double pB2 = s.p12 + s.p22;
  const double D = s.p11 - pA1 * pB1;
  return D * D / (pA1 * pB1 * pA2 * pB2);
}

// What the stopping test of a pass says, when it can be told without the
// logarithms.
enum class GainVerdict { Stop, GoOn, Unsure };

const double UNIT_ROUNDOFF = 1.1102230246251565e-16;  // 2^-53
// Bound of |ln q| for every argument q of the log-likelihood: q >= 2^-52 and
// q stays below 2.
const double MAX_ABS_LOG_ARGUMENT = 37.0;
// Each plain log-likelihood sums five terms w ln q, each logarithm within one
// unit in the last place (2u relative), each product and each of the four
// additions rounded once (u relative to the sum of the |terms| at most): its
// error is at most 7u times the sum of w |ln q|, 14u for the two of a pass.
// The bounds take 48u, over three times that.
const double LOG_LIKELIHOOD_ROUNDING = 48 * UNIT_ROUNDOFF;

/*
 * Estimates the gain L - L0 of a pass from the ratios of this pass's and the
 * previous pass's likelihood arguments, without logarithms, and bounds the
 * estimate's error. L - L0 = sum of w ln(q / q0) with w the tallies; each
 * logarithm is taken as 2 artanh(z) with z = (q - q0) / (q + q0), summed to
 * its z^5 term. The five reciprocals 1 / (q + q0) come from one division of
 * their product (each within a few units of rounding); the terms may be
 * summed in any order, as only the bound matters. The bound covers the
 * series' truncation (for z^2 <= 1/4; a larger z of a weighted term makes the
 * bound infinite), the rounding of the estimate, and the rounding of the two
 * log-likelihoods as the plain evaluation computes them (see
 * LOG_LIKELIHOOD_ROUNDING, with 37 for every |ln q|). A weight of 0 adds
 * nothing.
 */
// Absolute values and lane selects for double and for vectors of doubles;
// for vectors they work on the bits, lane by lane.
inline double AbsOf(double x) { return std::fabs(x); }
inline double WhereOf(bool condition, double yes, double no) { return condition ? yes : no; }

template <typename Real>
__attribute__((always_inline)) inline Real AbsOf(Real x) {
  typedef long long Bits __attribute__((vector_size(sizeof(Real))));
  return reinterpret_cast<Real>(reinterpret_cast<Bits>(x) & (Bits{} + 0x7FFFFFFFFFFFFFFFLL));
}

template <typename Mask, typename Real>
__attribute__((always_inline)) inline Real WhereOf(Mask condition, Real yes, Real no) {
  typedef long long Bits __attribute__((vector_size(sizeof(Real))));
  const Bits mask = reinterpret_cast<Bits>(condition);
  return reinterpret_cast<Real>((mask & reinterpret_cast<Bits>(yes)) |
                                (~mask & reinterpret_cast<Bits>(no)));
}

// 1 / (now[i] + before[i]) for the five arguments, from one division of
// the product of the five sums: each reciprocal is the inverse times the
// product of the other four (grouped as a tree, so that the steps do not
// wait for one another), within a few units of rounding.
template <typename Real>
__attribute__((always_inline)) inline void ReciprocalsOfSums(const Real now[5], const Real before[5],
                                                             Real reciprocal[5]) {
  Real sum[5];
  for (int i = 0; i < 5; ++i) sum[i] = now[i] + before[i];
  const Real s01 = sum[0] * sum[1];
  const Real s23 = sum[2] * sum[3];
  const Real inverse = 1.0 / ((s01 * s23) * sum[4]);
  const Real inverse4 = inverse * sum[4];
  const Real inverse401 = inverse4 * s01;
  const Real inverse423 = inverse4 * s23;
  reciprocal[0] = inverse423 * sum[1];
  reciprocal[1] = inverse423 * sum[0];
  reciprocal[2] = inverse401 * sum[3];
  reciprocal[3] = inverse401 * sum[2];
  reciprocal[4] = inverse * (s01 * s23);
}

template <typename Real>
__attribute__((always_inline)) inline void EstimateGain(const Real weight[5], const Real now[5], const Real before[5], Real& gain,
                         Real& uncertainty, Real& seriesUncertainty) {
  Real reciprocal[5];
  ReciprocalsOfSums(now, before, reciprocal);

  // Comparisons are made between operands of type Real, so that vectors are
  // compared lane by lane.
  const Real zero{};
  const Real quarter = zero + 0.25;
  const Real infinite = zero + HUGE_VAL;
  Real gainTerm[5];
  Real uncertaintyTerm[5];
  for (int i = 0; i < 5; ++i) {
    const Real z = (now[i] - before[i]) * reciprocal[i];
    const Real z2 = z * z;
    const Real logRatio = 2 * z * (1 + z2 * (1.0 / 3 + z2 * (1.0 / 5)));
    const Real absZ = AbsOf(z);
    const Real absLogRatio = AbsOf(logRatio);
    // 2 |z|^7 / (7 (1 - z^2)) with 1 / (1 - z^2) <= 4/3.
    const Real truncation = (8.0 / 21) * absZ * (z2 * z2) * z2;
    const Real term = weight[i] * (truncation + 64 * UNIT_ROUNDOFF * absLogRatio);
    const Real outOfRange = WhereOf(weight[i] == zero, zero, infinite);
    gainTerm[i] = weight[i] * logRatio;
    uncertaintyTerm[i] = WhereOf(z2 <= quarter, term, outOfRange);
  }
  gain = ((gainTerm[0] + gainTerm[1]) + (gainTerm[2] + gainTerm[3])) + gainTerm[4];
  seriesUncertainty = ((uncertaintyTerm[0] + uncertaintyTerm[1]) + (uncertaintyTerm[2] + uncertaintyTerm[3])) +
                      uncertaintyTerm[4];
  const Real totalWeight = ((weight[0] + weight[1]) + (weight[2] + weight[3])) + weight[4];
  uncertainty = seriesUncertainty + (LOG_LIKELIHOOD_ROUNDING * MAX_ABS_LOG_ARGUMENT * totalWeight + 1e-300);
  uncertainty *= 1.5;
}

// ln 2 rounded up.
const double LN2_ABOVE = 0.69314718055994540;

// A bound of |ln q| from the binary exponent of q alone: for q in
// [2^e, 2^(e+1)), |ln q| <= (|e| + 1) ln 2. At most 37 for the arguments of
// the log-likelihood (2^-52 <= q < 2).
inline double AbsLogBound(double q) {
  int exponent;
  std::frexp(q, &exponent);  // q = m 2^exponent with m in [1/2, 1)
  return (std::abs(exponent - 1) + 1) * LN2_ABOVE;
}

/*
 * The bound of EstimateGain with the rounding of the two log-likelihoods
 * bounded term by term: a weight times the larger |ln q| bound of its two
 * arguments in place of a weight times 37. Only worth its cost when the
 * coarse bound left the verdict unsure, near the end of an EM.
 */
inline double TightUncertainty(const double weight[5], const double now[5], const double before[5],
                               double seriesUncertainty) {
  double logMass = 0;
  for (int i = 0; i < 5; ++i) logMass += weight[i] * std::max(AbsLogBound(now[i]), AbsLogBound(before[i]));
  return 1.5 * (seriesUncertainty + (LOG_LIKELIHOOD_ROUNDING * logMass + 1e-300));
}

// The verdict of the stopping test L - L0 < 1e-8 from an estimate and its
// bound; Unsure when the threshold lies within the bound or on a
// not-a-number, and the caller then evaluates both log-likelihoods exactly.
inline GainVerdict VerdictOf(double gain, double uncertainty) {
  if (gain - uncertainty >= CONVERGENCE_GAIN) return GainVerdict::GoOn;
  if (gain + uncertainty < CONVERGENCE_GAIN) return GainVerdict::Stop;
  return GainVerdict::Unsure;
}

inline GainVerdict JudgeGain(const CPairTallies& t, const LikelihoodArguments& now,
                             const LikelihoodArguments& before) {
  const double weight[5] = {static_cast<double>(t.h11), static_cast<double>(t.h12),
                            static_cast<double>(t.h21), static_cast<double>(t.h22),
                            static_cast<double>(t.nDH)};
  double gain, uncertainty, seriesUncertainty;
  EstimateGain<double>(weight, now.q, before.q, gain, uncertainty, seriesUncertainty);
  const GainVerdict verdict = VerdictOf(gain, uncertainty);
  if (verdict != GainVerdict::Unsure) return verdict;
  return VerdictOf(gain, TightUncertainty(weight, now.q, before.q, seriesUncertainty));
}

// The stopping test L - L0 < 1e-8 of a pass: Stop or GoOn, from the
// estimate where it is certain, else from the two log-likelihoods.
inline GainVerdict DecideGain(const CPairTallies& t, const LikelihoodArguments& now,
                              const LikelihoodArguments& before) {
  const GainVerdict verdict = JudgeGain(t, now, before);
  if (verdict != GainVerdict::Unsure) return verdict;
  return LogLikelihood(t, now) - LogLikelihood(t, before) < CONVERGENCE_GAIN ? GainVerdict::Stop
                                                                             : GainVerdict::GoOn;
}

}  // namespace em
}  // namespace orvsnp

#pragma GCC diagnostic pop
