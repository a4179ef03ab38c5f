// The steps of the two-SNP EM shared by the plain estimate, its fast
// stopping test and the batch estimate: every path runs the very same
// arithmetic, so their results agree bit for bit.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstddef>
#include <cstring>

#include "SnpData/SnpData.h"
#include "SnpData/cpu/KernelChoice.h"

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
TAGREACH_ALWAYS_INLINE void EmPassOf(Real h11, Real h12, Real h21, Real h22, Real nDH, Real nChrom, Real& p11,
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
TAGREACH_ALWAYS_INLINE void ArgumentsOf(Real p11, Real p12, Real p21, Real p22, Real coupling, Real repulsion,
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

/*
 * The stopping test L - L0 < 1e-8 without logarithms. L - L0 is the sum of
 * w ln(q / q0) over the five arguments, w the tallies; each logarithm is
 * taken as 2 artanh(z), z = (q - q0) / (q + q0), summed to its z^5 term.
 * A bound of |L - L0 - estimate| covers
 *   - the series' truncation, 2 |z|^7 / (7 (1 - z^2)) <= 8/21 |z|^7 for
 *     z^2 <= 1/4 (a larger z of a weighted term makes the bound infinite);
 *   - the rounding of the estimate, 64 u |w ln ratio| per term;
 *   - the rounding of the two log-likelihoods as the plain evaluation makes
 *     them, LOG_LIKELIHOOD_ROUNDING |ln q| per unit of weight;
 * and is then scaled by 1.5. Where the threshold lies outside the estimate
 * plus or minus the bound, the verdict is certain.
 *
 * One template serves the single estimate (Real = double, Mask = bool) and
 * the batch (Real a vector of doubles, one EM per lane, Mask the vector of
 * lane masks its comparisons give): the very same operations, lane by lane.
 * Two bounds are made, the cheap one first:
 *   coarse: the largest weighted |z|, M, for every term and 37 for every
 *           |ln q|: W (8/21 M^7 + 141 u M + 48 u 37) times 1.5, W the total
 *           weight, as |ln ratio| <= 2.2 |z| for z^2 <= 1/4; it is at least
 *           the fine bound, so a certain verdict of it is certain;
 *   fine:   per term, with |ln q| <= (|e| + 1) ln 2 from the binary exponent
 *           e of the larger-magnitude logarithm's argument, made only for
 *           passes the coarse bound leaves open (near the end of an EM).
 * A pass both leave open evaluates the two log-likelihoods. Before them all
 * comes a lower bound of the gain (GainBelow), which settles most passes.
 */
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
const double BOUND_SCALE = 1.5;
const double COARSE_TRUNCATION = BOUND_SCALE * (8.0 / 21);
const double COARSE_ESTIMATE_ROUNDING = BOUND_SCALE * 141 * UNIT_ROUNDOFF;
const double COARSE_LOG_ROUNDING = BOUND_SCALE * LOG_LIKELIHOOD_ROUNDING * MAX_ABS_LOG_ARGUMENT;
// Added to every bound, so that a gain of exactly 0 is never certain to go on.
const double BOUND_FLOOR = 1e-300;
// ln 2 rounded up.
const double LN2_ABOVE = 0.69314718055994540;


// Absolute values and lane selects for double and for vectors of doubles;
// for vectors they work on the bits, lane by lane.
TAGREACH_ALWAYS_INLINE double AbsOf(double x) { return std::fabs(x); }
TAGREACH_ALWAYS_INLINE double WhereOf(bool condition, double yes, double no) { return condition ? yes : no; }

template <typename Real>
TAGREACH_ALWAYS_INLINE Real AbsOf(Real x) {
  typedef long long Bits __attribute__((vector_size(sizeof(Real))));
  return reinterpret_cast<Real>(reinterpret_cast<Bits>(x) & (Bits{} + 0x7FFFFFFFFFFFFFFFLL));
}

template <typename Mask, typename Real>
TAGREACH_ALWAYS_INLINE Real WhereOf(Mask condition, Real yes, Real no) {
  typedef long long Bits __attribute__((vector_size(sizeof(Real))));
  const Bits mask = reinterpret_cast<Bits>(condition);
  return reinterpret_cast<Real>((mask & reinterpret_cast<Bits>(yes)) |
                                (~mask & reinterpret_cast<Bits>(no)));
}

// x where the condition holds, else 0.
TAGREACH_ALWAYS_INLINE double KeepWhere(bool condition, double x) { return condition ? x : 0; }

template <typename Mask, typename Real>
TAGREACH_ALWAYS_INLINE Real KeepWhere(Mask condition, Real x) {
  typedef long long Bits __attribute__((vector_size(sizeof(Real))));
  return reinterpret_cast<Real>(reinterpret_cast<Bits>(condition) & reinterpret_cast<Bits>(x));
}

template <typename Real>
TAGREACH_ALWAYS_INLINE Real MaxOf(Real a, Real b) { return WhereOf(a < b, b, a); }

// What a comparison of two Real gives: bool, or a vector of lane masks.
template <typename Real>
using MaskOf = decltype(Real{} < Real{});

// |e| for the binary exponent e of q (q normal and positive).
TAGREACH_ALWAYS_INLINE double AbsExponentOf(double q) {
  std::uint64_t bits;
  std::memcpy(&bits, &q, sizeof bits);
  return std::abs(static_cast<int>(bits >> 52) - 1023);
}

template <typename Real>
TAGREACH_ALWAYS_INLINE Real AbsExponentOf(Real q) {
  typedef long long Bits __attribute__((vector_size(sizeof(Real))));
  const Bits biased = reinterpret_cast<Bits>(q) >> 52;
  // 2^52 + biased, as a double, minus 2^52: the biased exponent exactly.
  const Real asDouble = reinterpret_cast<Real>(biased | (Bits{} + 0x4330000000000000LL)) - 4503599627370496.0;
  return AbsOf(asDouble - 1023);
}

// A bound of |ln q| from the binary exponent of q alone: for q in
// [2^e, 2^(e+1)), |ln q| <= (|e| + 1) ln 2. At most 37 for the arguments of
// the log-likelihood (2^-52 <= q < 2).
template <typename Real>
TAGREACH_ALWAYS_INLINE Real AbsLogBound(Real q) { return (AbsExponentOf(q) + 1) * LN2_ABOVE; }

// 1 / x[i] for five positive numbers, from one division of their product:
// each reciprocal is the inverse times the product of the other four
// (grouped as a tree, so that the steps do not wait for one another), within
// 10 units of rounding (the four products of the divisor, the division and
// at most four more products, each rounded once).
template <typename Real>
TAGREACH_ALWAYS_INLINE void ReciprocalsOf(const Real x[5], Real reciprocal[5]) {
  const Real s01 = x[0] * x[1];
  const Real s23 = x[2] * x[3];
  const Real inverse = 1.0 / ((s01 * s23) * x[4]);
  const Real inverse4 = inverse * x[4];
  const Real inverse401 = inverse4 * s01;
  const Real inverse423 = inverse4 * s23;
  reciprocal[0] = inverse423 * x[1];
  reciprocal[1] = inverse423 * x[0];
  reciprocal[2] = inverse401 * x[3];
  reciprocal[3] = inverse401 * x[2];
  reciprocal[4] = inverse * (s01 * s23);
}

// 1 / (now[i] + before[i]) for the five arguments.
template <typename Real>
TAGREACH_ALWAYS_INLINE void ReciprocalsOfSums(const Real now[5], const Real before[5], Real reciprocal[5]) {
  Real sum[5];
  for (int i = 0; i < 5; ++i) sum[i] = now[i] + before[i];
  ReciprocalsOf(sum, reciprocal);
}

/*
 * A lower bound of the gain, made first as it costs a third of the estimate:
 * ln x >= 1 - 1/x for x > 0, so L - L0 >= the sum of w (q - q0) / q. Each
 * term is computed within 13 units of rounding (the reciprocal's 10, the
 * difference, the two products) and the sum of five within 3 u of the sum of
 * the |terms|, 16 u in all; 64 u of the |terms| are taken, then the rounding
 * of the two log-likelihoods (LOG_LIKELIHOOD_ROUNDING 37 per unit of weight),
 * and the whole is scaled by 1.5 as the other bounds are. What is left is
 * below the plain evaluation's L - L0, so a pass where it reaches the
 * threshold surely goes on: most passes but the last few of an EM, which the
 * estimate decides.
 */
const double LOWER_ROUNDING = BOUND_SCALE * 64 * UNIT_ROUNDOFF;

template <typename Real>
TAGREACH_ALWAYS_INLINE Real GainBelow(const Real weight[5], Real totalWeight, const Real now[5], const Real before[5]) {
  Real reciprocal[5];
  ReciprocalsOf(now, reciprocal);
  Real term[5];
  Real size[5];
  for (int i = 0; i < 5; ++i) {
    term[i] = (weight[i] * (now[i] - before[i])) * reciprocal[i];
    size[i] = AbsOf(term[i]);
  }
  const Real sum = ((term[0] + term[1]) + (term[2] + term[3])) + term[4];
  const Real sizes = ((size[0] + size[1]) + (size[2] + size[3])) + size[4];
  return sum - ((LOWER_ROUNDING * sizes + COARSE_LOG_ROUNDING * totalWeight) + BOUND_FLOOR);
}

// The gain estimate of a pass, with what its bounds are made of.
template <typename Real>
struct GainTerms {
  Real z[5];     // (q - q0) / (q + q0) of each argument
  Real term[5];  // weight times the series of 2 artanh(z)
  Real gain;
  Real largestZ;  // the largest |z| of a term of weight other than 0
};

// The estimate from the weights (weighted: where a weight is not 0) and
// this pass's and the previous pass's arguments; the terms may be summed in
// any order, as only the bound matters.
template <typename Real>
TAGREACH_ALWAYS_INLINE void EstimateGain(const Real weight[5], const MaskOf<Real> weighted[5], const Real now[5],
                          const Real before[5], GainTerms<Real>& g) {
  Real reciprocal[5];
  ReciprocalsOfSums(now, before, reciprocal);
  g.largestZ = Real{};
  for (int i = 0; i < 5; ++i) {
    const Real z = (now[i] - before[i]) * reciprocal[i];
    const Real z2 = z * z;
    g.z[i] = z;
    g.term[i] = ((2 * weight[i]) * z) * (1 + z2 * (1.0 / 3 + z2 * (1.0 / 5)));
    g.largestZ = MaxOf(g.largestZ, KeepWhere(weighted[i], AbsOf(z)));
  }
  g.gain = ((g.term[0] + g.term[1]) + (g.term[2] + g.term[3])) + g.term[4];
}

template <typename Real>
TAGREACH_ALWAYS_INLINE Real CoarseUncertainty(Real totalWeight, const GainTerms<Real>& g) {
  const Real m = g.largestZ;
  const Real m2 = m * m;
  const Real m7 = (m * m2) * (m2 * m2);
  const Real bound =
      totalWeight * ((COARSE_TRUNCATION * m7 + COARSE_ESTIMATE_ROUNDING * m) + (COARSE_LOG_ROUNDING + BOUND_FLOOR));
  return WhereOf(m2 <= Real{} + 0.25, bound, Real{} + HUGE_VAL);
}

template <typename Real>
TAGREACH_ALWAYS_INLINE Real FineUncertainty(const Real weight[5], const Real now[5], const Real before[5],
                             const GainTerms<Real>& g) {
  const Real zero{};
  const Real infinite = zero + HUGE_VAL;
  Real series[5];
  Real logMass[5];
  for (int i = 0; i < 5; ++i) {
    const Real z = g.z[i];
    const Real z2 = z * z;
    const Real truncation = (8.0 / 21) * AbsOf(z) * (z2 * z2) * z2;
    const Real term = weight[i] * truncation + 64 * UNIT_ROUNDOFF * AbsOf(g.term[i]);
    const Real outOfRange = WhereOf(weight[i] == zero, zero, infinite);
    series[i] = WhereOf(z2 <= zero + 0.25, term, outOfRange);
    logMass[i] = weight[i] * ((MaxOf(AbsExponentOf(now[i]), AbsExponentOf(before[i])) + 1) * LN2_ABOVE);
  }
  const Real seriesSum = ((series[0] + series[1]) + (series[2] + series[3])) + series[4];
  const Real logSum = ((logMass[0] + logMass[1]) + (logMass[2] + logMass[3])) + logMass[4];
  return BOUND_SCALE * (seriesSum + (LOG_LIKELIHOOD_ROUNDING * logSum + BOUND_FLOOR));
}

/*
 * x / n, correctly rounded, from y = RN(1/n) with one product and two
 * fused multiply-adds: q0 = RN(x y), r = RN(x - q0 n), q = RN(q0 + r y).
 * It is RN(x / n) for an integer n with 1 <= n < 2^24 and x = 0 or
 * x >= 2^-990 (so that x / n is a normal number):
 *   - |y - 1/n| <= u/n (u = 2^-53), so |x y - x/n| <= u |x/n|, and with the
 *     rounding of q0, |q0 - x/n| <= 2 ulp(x/n);
 *   - q0 n and x are multiples of ulp(q0) (n is an integer, q0 <= x), and
 *     |x - q0 n| <= 2n ulp(x/n) <= 4n ulp(q0) < 2^53 ulp(q0): r is exact;
 *   - q0 + r y = x/n + r (y - 1/n), and |r (y - 1/n)| <= |q0 - x/n| u
 *     <= 2u ulp(x/n);
 *   - x/n is never a rounding midpoint (a midpoint has 54 significant bits,
 *     and n times it would be a double x of more than 53), and x = X ulp(x)
 *     with X an integer and ulp(x) a multiple of ulp(x/n), so x/n minus a
 *     midpoint is a multiple of ulp(x/n) / (4n) (the 4 for a midpoint of
 *     the binade below), not 0;
 *   - 2u ulp(x/n) < ulp(x/n) / (4n) for n < 2^50: no midpoint lies between
 *     x/n and q0 + r y, so both round to the same double.
 * Lanes whose n is 2^24 or more, or whose x lies in (0, 2^-990), make the
 * pass divide as the plain EM does.
 */

const double FUSED_MAX_COUNT = 16777216.0;  // 2^24
const double FUSED_SMALLEST = 0x1p-990;

// a b + c rounded once, for double and lane by lane (one FMA instruction
// per vector where the caller's target has FMA).
TAGREACH_ALWAYS_INLINE double FusedMultiplyAdd(double a, double b, double c) { return std::fma(a, b, c); }
template <typename Real>
TAGREACH_ALWAYS_INLINE Real FusedMultiplyAdd(Real a, Real b, Real c) {
  for (std::size_t k = 0; k < sizeof(Real) / sizeof(double); ++k) a[k] = __builtin_fma(a[k], b[k], c[k]);
  return a;
}

// x / n from y = RN(1/n), as above.
template <typename Real>
TAGREACH_ALWAYS_INLINE Real FusedQuotient(Real x, Real n, Real y) {
  const Real q0 = x * y;
  const Real r = FusedMultiplyAdd(-q0, n, x);
  return FusedMultiplyAdd(r, y, q0);
}


// The verdict of the stopping test L - L0 < 1e-8 from an estimate and its
// bound; Unsure when the threshold lies within the bound or on a
// not-a-number, and the caller then evaluates both log-likelihoods exactly.
inline GainVerdict VerdictOf(double gain, double uncertainty) {
  if (gain - uncertainty >= CONVERGENCE_GAIN) return GainVerdict::GoOn;
  if (gain + uncertainty < CONVERGENCE_GAIN) return GainVerdict::Stop;
  return GainVerdict::Unsure;
}

// The tallies as the weights of the log-likelihood's five terms.
struct GainWeights {
  double weight[5];
  bool weighted[5];  // the weight is not 0
  double total;

  explicit GainWeights(const CPairTallies& t)
      : weight{static_cast<double>(t.h11), static_cast<double>(t.h12), static_cast<double>(t.h21),
               static_cast<double>(t.h22), static_cast<double>(t.nDH)},
        weighted{t.h11 != 0, t.h12 != 0, t.h21 != 0, t.h22 != 0, t.nDH != 0},
        total(((weight[0] + weight[1]) + (weight[2] + weight[3])) + weight[4]) {}
};

// The lower bound of one pass's gain, its estimate and the estimate's two
// bounds, for one EM: the one-lane case of the batch's.
struct GainBounds {
  double below, gain, coarse, fine;
};

inline GainBounds BoundGain(const GainWeights& w, const LikelihoodArguments& now, const LikelihoodArguments& before,
                            bool estimate) {
  GainBounds b;
  b.below = GainBelow<double>(w.weight, w.total, now.q, before.q);
  b.gain = b.coarse = b.fine = 0;
  if (estimate) {
    GainTerms<double> g;
    EstimateGain<double>(w.weight, w.weighted, now.q, before.q, g);
    b.gain = g.gain;
    b.coarse = CoarseUncertainty(w.total, g);
    b.fine = FineUncertainty<double>(w.weight, now.q, before.q, g);
  }
  return b;
}

inline GainBounds BoundGain(const CPairTallies& t, const LikelihoodArguments& now,
                            const LikelihoodArguments& before) {
  return BoundGain(GainWeights(t), now, before, true);
}

// The verdict without logarithms: the lower bound's GoOn, else the coarse
// bound's verdict, else the fine one's.
inline GainVerdict JudgeGain(const CPairTallies& t, const LikelihoodArguments& now,
                             const LikelihoodArguments& before) {
  const GainWeights w(t);
  if (BoundGain(w, now, before, false).below >= CONVERGENCE_GAIN) return GainVerdict::GoOn;
  const GainBounds b = BoundGain(w, now, before, true);
  const GainVerdict verdict = VerdictOf(b.gain, b.coarse);
  if (verdict != GainVerdict::Unsure) return verdict;
  return VerdictOf(b.gain, b.fine);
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
