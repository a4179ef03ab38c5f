// A certificate of where the two-SNP EM stops, from its fixed point alone:
// a band of coupling shares that must hold the share the EM ends with, and
// the range of r2 the EM can compute from any share of the band. Where that
// range gives one 4-decimal text and one distribution bin, they are the EM's
// without running its passes (CertifiedEm.cpp).
#pragma once

#include <cmath>
#include <cstddef>

#include "SnpData/ld/EmSteps.h"
#include "SnpData/SnpData.h"

namespace orvsnp {
namespace em {

// Why a certificate decides nothing; Decided when it does.
enum class CertificateOutcome {
  Decided,
  TooLarge,         // more chromosomes than the bounds are derived for
  NoRoot,           // the fixed point could not be enclosed
  NotContracting,   // the secant rate is not bounded away from 0 over the path
  TextBoundary,     // the r2 range straddles a 4-decimal rounding midpoint
  BinBoundary,      // the r2 range straddles a distribution edge, or reaches 0
};

// The certificate of one tally set with nDH > 0 that is not degenerate; the
// bounds are 0 for the outcomes NoRoot, NotContracting and TooLarge.
struct EmCertificate {
  CertificateOutcome outcome = CertificateOutcome::NoRoot;
  double fixedLo = 0, fixedHi = 0;  // holds the fixed point the EM approaches
  double bandLo = 0, bandHi = 0;    // holds the EM's last coupling share
  double rsqLo = 0, rsqHi = 0;      // holds the r2 the EM returns
  double rsq = 0;                   // when Decided: a double of the EM's text and bin
};

// Chromosome counts up to this keep every coefficient below exact.
const double CERTIFIED_MAX_CHROMOSOMES = 16777216.0;  // 2^24

/*
 * The argument, for tallies h11, h12, h21, h22, d = nDH >= 1, n = nChrom
 * (notation: E = h12 + d, F = h21 + d; for a coupling share c in [0, d]
 * the expected cell counts a = h11 + c, b = h22 + c, e = E - c, g = F - c,
 * summing to n, and S = ab + eg).
 *
 * 1. The EM is a one-dimensional iteration. Pass k's E-step gives the share
 *    c_k; in exact arithmetic c_k = f(c_{k-1}) with f(c) = d ab / S, from
 *    the frequencies a/n, ... of the share before (c_1 comes from the
 *    pseudo-count start, computed here exactly as the EM computes it).
 *    f' = d ((a + b) eg + ab (e + g)) / S^2 >= 0: f is increasing.
 * 2. f(c) - c = -P(c) / S(c) with the integer cubic
 *      P(c) = c e g - (d - c) a b = 2c^3 + p2 c^2 + p1 c + p0,
 *      p2 = h11 + h22 - h12 - h21 - 3d, p1 = EF - d (h11 + h22) + h11 h22,
 *      p0 = -d h11 h22.
 *    For a root c* of P, P(t) = (t - c*) Q(t) with
 *      Q(t) = 2 (t^2 + t c* + c*^2) + p2 (t + c*) + p1,
 *    so f(t) - c* = (1 - q(t)) (t - c*) with q = Q / S, and q <= 1 as f is
 *    increasing. Where q >= q_lo > 0 over an interval I around c*, every
 *    step from I comes closer to c* by the factor 1 - q_lo, without passing
 *    it.
 * 3. The gain of a pass. With L the log-likelihood of the frequencies
 *    (without the epsilon), the EM inequality gives
 *      L(f(c)) - L(c) >= sum over the four cells of
 *                        N' ln(N' / N) = sum N' ln(N'/N) - (N' - N)
 *    (N the cell counts at c, N' at f(c); both sum to n), and
 *    x ln(x/y) - (x - y) = integral from y to x of (x - t)/t dt
 *                        >= (x - y)^2 / (2 max(x, y)),
 *    each cell moving by |f(c) - c|. So
 *      L(f(c)) - L(c) >= (f(c) - c)^2 V / 2,
 *    V = the sum of 1 / max(N, N') over the cells, at least V_lo, the sum
 *    of 1 / (the cell's largest count over I), cells of largest count 0
 *    left out (they do not move).
 * 4. Rounding of a pass. The computed share differs from f of the computed
 *    share before by at most eta = 20 u d (u = 2^-53): the frequencies are
 *    within 3u (relative) of those of the share, the phase products within
 *    5u and 7u, their ratio moves by at most 12u r (1 - r), and the sum, the
 *    division and the product with d add 3u r; 15.01 u d in all.
 *    The computed log-likelihood of pass k differs from L(c_k) by at most
 *      (12.01 n + 9.01 d) u          arguments within 4u (cells) and 9u
 *                                    (the double heterozygotes' term) of
 *                                    the exact ones, and the epsilon:
 *                                    at most eps n per weighted cell
 *                                    (frequency >= weight / n),
 *      + 2u d n^2 / S_min            the epsilon of the fifth term,
 *      + 7.01 u LogMass              each logarithm within 2u (relative),
 *                                    each product and the four additions
 *                                    within u of the sum of |terms|;
 *    LogMass bounds the sum of w |ln q| by (n - 2d) ln n + d ln(n^2 /
 *    S_min), each logarithm bounded from the binary exponent. Twice that,
 *    for the two log-likelihoods of a stop test, is Delta_L. A stop at pass
 *    K >= 2 means the computed gain was below 1e-8, so
 *      L(c_K) - L(c_{K-1}) < 1e-8 + Delta_L,
 *    and as |L'| <= 4 + d n / S_min on I (each h/N <= 1, |a + b - e - g| <=
 *    n), L(f(c_{K-1})) - L(c_{K-1}) < tau = 1e-8 + Delta_L + (4 + dn/S_min)
 *    eta. By 3., |f(c_{K-1}) - c_{K-1}| < s = sqrt(2 tau / V_lo), and by 2.
 *    that step is q (c* - c_{K-1}): c_{K-1} lies within s / q_lo of c*,
 *    and c_K within (1/q_lo - 1) s + eta. Both c_{K-1} and f(c_{K-1}) then
 *    lie in the part J of I within s / q_lo of c*: q_lo and V_lo may be
 *    taken again over J (once), and s and the distance with them. (The computed
 *    gain and RN(1e-8) are compared; their own rounding, below 1e-22, is in
 *    Delta_L.)
 * 5. Which iterates stay in I. I runs from c_1 to c*, widened by w = 1000
 *    eta on both sides, within [0, d] (every computed share lies there).
 *    A share on c_1's side of c*, at distance y <= R1 + w (R1 = |c_1 - c*|),
 *    steps to f on the same side at (1 - q) y, and the computed share lies
 *    within eta of it: on that side within (1 - q_lo)(R1 + w) + eta, or on
 *    the other within eta. A share on the other side, within w, steps to
 *    within (1 - q_lo) w + eta on that side or eta on c_1's. Both stay in
 *    I when eta <= q_lo w, which is checked. So every share of the EM lies
 *    in I.
 * 6. The pass limit. An EM that never stops ends at pass 1000, its share
 *    within (1 - q_lo)^999 R1 + eta / q_lo of c* (q_lo over all of I). So
 *    the last share lies within X = max of that and 4.'s bound: the band is
 *    c* widened by X.
 * 7. c* itself is enclosed by two points where the computed P has
 *    certain, opposite signs (Horner's rounding is within 10u of the sum of
 *    the |terms|); Q > 0 over I at every c* of the enclosure then shows it
 *    is the only root in I, so the fixed point the EM approaches. The bounds
 *    of Q and S over I are those of quadratics (vertex or end), widened by
 *    their rounding and by the enclosure's width.
 * 8. r2 over the band. A = h11 + h12 + d, B = h11 + h21 + d; the exact r2 of
 *    share c is Dn(c)^2 / K with Dn = n (h11 + c) - AB (increasing in c) and
 *    K = A (n - A) B (n - B). The EM's own evaluation from the frequencies
 *    of a share: the allele frequencies within 4u, D within
 *    2u p11 + 9.01u pA1 pB1 + u |D| <= 12.2u of the exact one, the
 *    denominator within 19u and the last square and division within 2u; so
 *    its r2 lies within the exact r2 of |Dn| widened by 16 u n^2 (the 12.2u
 *    of D and the 3.1u n^2 of computing Dn here), scaled by 1 -+ 30u.
 * 9. Deciding. Widened by 1e-12 more, the range lies between two rounding
 *    midpoints (k +- 1/2) / 10000 and between two bin edges (the edges
 *    i * 0.01 as doubles are within 3e-16 of i / 100), both tested on the
 *    range's ends scaled by 10000 and 100, whose rounding is below 3e-12
 *    there: every double of the range has the EM's text and bin, the middle
 *    of the range among them. (Some midpoints are doubles, 0.03125 = 625 /
 *    20000 for one, and would round to even: the range never holds one.)
 * Every share of 1. lies in [0, d]: the phase products are at least 0 and
 * the repulsion product is above 0 wherever the coupling one is 0, so their
 * ratio is at most 1.
 */
EmCertificate CertifyEm(const CPairTallies& t);

// The certificate's working parts, lane by lane: Real is double (Mask bool)
// or a vector of doubles (Mask the vector of lane masks), the operations the
// same IEEE ones in the same order, so every lane gives what one EM alone
// gives.
namespace certificate {

const double U = UNIT_ROUNDOFF;  // 2^-53
// Horner's rounding of the cubic, relative to the sum of its |terms|, with
// the rounding of its constant coefficient.
const double CUBIC_ROUNDING = 10 * U;
// Rounding of a quadratic of three terms (two products, two additions, the
// products of its coefficients), relative to the sum of its |terms|.
const double QUADRATIC_ROUNDING = 10 * U;
// 4.: the computed share against f of the computed share before, per
// unresolved double heterozygote.
const double STEP_ROUNDING = 20 * U;
// 5.: the widening of the path against the rounding of the steps, in steps'
// roundings.
const double PATH_WIDENING = 1000;
// 8.: the EM's D and this file's Dn, per n^2, and the relative rounding of
// the squares and the division.
const double D_ROUNDING = 16 * U;
const double RSQ_ROUNDING = 30 * U;
// 9.: widening of the r2 range before it is tested on the scaled grid.
const double GRID_SLACK = 1e-12;
const double LAST_BIN = 99;
const double BIN_SCALE = 100;
const double TEXT_SCALE = 10000;
// Newton's method stops at steps below this, relative: the enclosure of 7.
// then holds the root within about as much, far below the band's width.
const double ROOT_TOLERANCE = 1e-6;
const int NEWTON_STEPS = 60;
// Above this rate, (1 - q)^999 is below 1e-36 (0.92^999 < 6.7e-37).
const double FAST_RATE = 0.08;
const double FAST_RATE_POWER = 1e-36;
// 1.5 * 2^52: x + this - this is x rounded to an integer, for |x| < 2^51.
const double ROUNDING_SHIFT = 6755399441055744.0;

TAGREACH_ALWAYS_INLINE bool NotOf(bool m) { return !m; }
template <typename Mask>
TAGREACH_ALWAYS_INLINE Mask NotOf(Mask m) { return ~m; }  // lanes are all ones or all zeros
// Lane masks combined; for one lane, bools stay bools.
template <typename Mask>
TAGREACH_ALWAYS_INLINE Mask Both(Mask a, Mask b) { return a & b; }
template <typename Mask>
TAGREACH_ALWAYS_INLINE Mask Either(Mask a, Mask b) { return a | b; }
TAGREACH_ALWAYS_INLINE bool AnyOf(bool m) { return m; }
// Whether any lane is set, by or-ing the halves of the mask into its first
// lane (no lane is taken out one at a time).
template <typename Mask>
TAGREACH_ALWAYS_INLINE bool AnyOf(Mask m) {
  constexpr std::size_t lanes = sizeof(Mask) / sizeof(m[0]);
  static_assert(lanes == 4 || lanes == 8, "masks of 4 or 8 lanes");
  if constexpr (lanes == 8) {
    m = m | __builtin_shufflevector(m, m, 4, 5, 6, 7, 0, 1, 2, 3);
    m = m | __builtin_shufflevector(m, m, 2, 3, 0, 1, 2, 3, 0, 1);
    m = m | __builtin_shufflevector(m, m, 1, 0, 3, 2, 1, 0, 3, 2);
  } else {
    m = m | __builtin_shufflevector(m, m, 2, 3, 0, 1);
    m = m | __builtin_shufflevector(m, m, 1, 0, 3, 2);
  }
  return m[0] != 0;
}
template <typename Real>
TAGREACH_ALWAYS_INLINE Real MinOf(Real a, Real b) { return WhereOf(b < a, b, a); }
TAGREACH_ALWAYS_INLINE double SqrtOf(double x) { return std::sqrt(x); }
template <typename Real>
TAGREACH_ALWAYS_INLINE Real SqrtOf(Real x) {
  for (std::size_t i = 0; i < sizeof(Real) / sizeof(double); ++i) x[i] = std::sqrt(x[i]);
  return x;
}
// floor(x) for |x| < 2^51, exactly.
template <typename Real>
TAGREACH_ALWAYS_INLINE Real FloorOf(Real x) {
  const Real nearest = (x + ROUNDING_SHIFT) - ROUNDING_SHIFT;
  return WhereOf(x < nearest, nearest - 1, nearest);
}

// The cubic P = ((2t + p2) t + p1) t + p0, its slope, and the sum of the
// |terms| of P (Horner's rounding is within CUBIC_ROUNDING of it).
template <typename Real>
TAGREACH_ALWAYS_INLINE Real CubicAt(Real p2, Real p1, Real p0, Real t) { return ((2 * t + p2) * t + p1) * t + p0; }
template <typename Real>
TAGREACH_ALWAYS_INLINE Real CubicSlopeAt(Real p2, Real p1, Real t) { return (6 * t + 2 * p2) * t + p1; }
template <typename Real>
TAGREACH_ALWAYS_INLINE Real CubicSize(Real p2, Real p1, Real p0, Real t) {
  const Real a = AbsOf(t);
  return ((2 * a + AbsOf(p2)) * a + AbsOf(p1)) * a + AbsOf(p0);
}
// +1 or -1 where the computed P has a certain sign at t, else 0.
template <typename Real>
TAGREACH_ALWAYS_INLINE Real CubicSignAt(Real p2, Real p1, Real p0, Real t) {
  const Real value = CubicAt(p2, p1, p0, t);
  const Real bound = CUBIC_ROUNDING * CubicSize(p2, p1, p0, t) * (1 + 4 * U) + 1e-300;
  const Real zero{};
  return WhereOf(value > bound, zero + 1, WhereOf(value < -bound, zero - 1, zero));
}

// The smallest value of the convex quadratic g(t) = 2t^2 + b1 t + b0 over
// [lo, hi], from below: g lies above its tangent at any point v, so its
// minimum is at least g(v) + g'(v) (t - v) at the end t of the interval
// where that is least; v is the vertex, clamped to the interval, where the
// tangent's drop is nothing or only the rounding of the vertex.
template <typename Real>
TAGREACH_ALWAYS_INLINE Real QuadraticMinimum(Real b1, Real b0, Real lo, Real hi) {
  const Real vertex = MinOf(hi, MaxOf(lo, -b1 / 4));
  const Real value = (2 * vertex + b1) * vertex + b0;
  const Real slope = 4 * vertex + b1;
  const Real drop = WhereOf(slope > 0, slope * (vertex - lo), slope * (vertex - hi));
  const Real size = (2 * AbsOf(vertex) + AbsOf(b1)) * AbsOf(vertex) + AbsOf(b0);
  const Real slopeRounding = 2 * U * (4 * AbsOf(vertex) + AbsOf(b1)) * (hi - lo);
  return value - drop * (1 + 4 * U) - slopeRounding - QUADRATIC_ROUNDING * size * (1 + 4 * U);
}

// The largest value of the convex quadratic over [lo, hi], from above: at
// an end.
template <typename Real>
TAGREACH_ALWAYS_INLINE Real QuadraticMaximum(Real b1, Real b0, Real lo, Real hi) {
  const Real atLo = (2 * lo + b1) * lo + b0 + QUADRATIC_ROUNDING * ((2 * AbsOf(lo) + AbsOf(b1)) * AbsOf(lo) + AbsOf(b0)) * (1 + 4 * U);
  const Real atHi = (2 * hi + b1) * hi + b0 + QUADRATIC_ROUNDING * ((2 * AbsOf(hi) + AbsOf(b1)) * AbsOf(hi) + AbsOf(b0)) * (1 + 4 * U);
  return MaxOf(atLo, atHi);
}

// x^999 from above for x in [0, 1].
template <typename Real>
TAGREACH_ALWAYS_INLINE Real Power999(Real x) {
  Real result = x * 0 + 1;
  Real square = x;
  for (int e = 999; e != 0; e >>= 1) {
    if (e & 1) result = result * square * (1 + 4 * U);
    square = square * square * (1 + 4 * U);
  }
  return MinOf(result, x * 0 + 1);
}

// 8.: the range [rsqLo, rsqHi] of the r2 the EM computes from any share of
// [bandLo, bandHi]: AB = A B, K = A (n - A) B (n - B), widen = D_ROUNDING n^2.
template <typename Real>
TAGREACH_ALWAYS_INLINE void RsqRangeOver(Real h11, Real n, Real AB, Real K, Real widen, Real bandLo, Real bandHi,
                                         Real& rsqLo, Real& rsqHi) {
  typedef MaskOf<Real> Mask;
  const Real zero{};
  const Real dnLo = n * (h11 + bandLo) - AB;
  const Real dnHi = n * (h11 + bandHi) - AB;
  const Mask straddles = Both(Mask(dnLo - widen <= 0), Mask(dnHi + widen >= 0));
  const Real sizeLo = WhereOf(straddles, zero, MinOf(AbsOf(dnLo), AbsOf(dnHi)) - widen);
  const Real sizeHi = MaxOf(AbsOf(dnLo), AbsOf(dnHi)) + widen;
  rsqLo = sizeLo * sizeLo / K * (1 - RSQ_ROUNDING);
  rsqHi = sizeHi * sizeHi / K * (1 + RSQ_ROUNDING);
}

// Marks the open lanes where failing holds with the outcome why and closes
// them.
template <typename Real, typename Mask>
TAGREACH_ALWAYS_INLINE void Fail(Mask& open, Real& outcome, Mask failing, CertificateOutcome why) {
  outcome = WhereOf(Both(open, failing), outcome * 0 + static_cast<double>(why), outcome);
  open = Both(open, NotOf(failing));
}

// The rate q_lo = min Q / max S and V_lo (3.) over [from, to]: Q's
// coefficients with qFixed, the bound of their rounding and of the
// enclosure's width, and qPerT that of the linear one per unit of t; the
// cells' counts a, b, e, g are cells[0, 1] + t and cells[2, 3] - t.
template <typename Real>
TAGREACH_ALWAYS_INLINE void RatesOver(Real qLinear, Real qConstant, Real qFixed, Real qPerT, Real sLinear, Real sConstant,
                                const Real (&cells)[4], Real from, Real to, Real& qLo, Real& vLo) {
  const Real qMin = QuadraticMinimum(qLinear, qConstant, from, to) - qFixed - qPerT * to;
  qLo = qMin / QuadraticMaximum(sLinear, sConstant, from, to) * (1 - 4 * U);
  const Real largest[4] = {cells[0] + to, cells[1] + to, cells[2] - from, cells[3] - from};
  const Real zero = from * 0;
  vLo = zero;
  for (const Real& count : largest) vLo += WhereOf(count > 0, 1 / count, zero);
  vLo *= 1 - 8 * U;
}

// The certificate of the tallies of every lane (each with nDH >= 1 and at
// most CERTIFIED_MAX_CHROMOSOMES chromosomes), as outcome codes (the values
// of CertificateOutcome) and the fields of EmCertificate. Follows the
// numbered steps of the argument above.
template <typename Real>
struct Lanes {
  Real outcome, fixedLo, fixedHi, bandLo, bandHi, rsqLo, rsqHi, rsq;
};

template <typename Real>
TAGREACH_ALWAYS_INLINE void Certify(Real h11, Real h12, Real h21, Real h22, Real d, Lanes<Real>& out) {
  typedef MaskOf<Real> Mask;
  const Real zero{};
  const Real n = ((h11 + h12) + (h21 + h22)) + 2 * d;
  const Real E = h12 + d, F = h21 + d;
  Real outcome = zero + static_cast<double>(CertificateOutcome::Decided);
  Mask open = zero == zero;

  // 1. The first share, as the EM's first pass computes it.
  const Real w = n + PSEUDO_CHROMOSOMES;
  const Real coupling = ((h22 + PSEUDO_COUNT) / w) * ((h11 + PSEUDO_COUNT) / w);
  const Real repulsion = ((h21 + PSEUDO_COUNT) / w) * ((h12 + PSEUDO_COUNT) / w);
  const Real c1 = coupling / (coupling + repulsion) * d;

  // 2. and 7. The fixed point: Newton's method on P from c1 towards the side
  // the EM moves to (where -P(c1) points), until a step passes a change of
  // sign; then Newton's method kept within the bracket so found, halving it
  // where a step would leave it. Every coefficient is an integer below 2^53
  // but p0, rounded once.
  const Real p2 = h11 + h22 - h12 - h21 - 3 * d;
  const Real p1 = E * F - d * (h11 + h22) + h11 * h22;
  const Real p0 = -(d * h11) * h22;
  const Real startValue = CubicAt(p2, p1, p0, c1);
  const Mask up = startValue < 0;
  Real root = c1, nearEnd = c1, farEnd = WhereOf(up, d, zero);
  Mask bracketed = zero != zero;
  Mask active = startValue != 0;
  for (int i = 0; i < NEWTON_STEPS && AnyOf(active); ++i) {
    const Real value = CubicAt(p2, p1, p0, root);
    active = Both(active, Mask(value != 0));
    const Mask sameSide = NotOf(Mask((value < 0) ^ up));
    const Mask crossed = Both(active, NotOf(sameSide));
    nearEnd = WhereOf(Both(active, sameSide), root, nearEnd);
    farEnd = WhereOf(crossed, root, farEnd);
    bracketed = Either(bracketed, crossed);
    const Real newton = root - value / CubicSlopeAt(p2, p1, root);
    const Mask inside = Either(Both(up, Both(Mask(newton > nearEnd), Mask(newton < farEnd))),
                               Both(NotOf(up), Both(Mask(newton < nearEnd), Mask(newton > farEnd))));
    const Real next = WhereOf(inside, newton, WhereOf(bracketed, (nearEnd + farEnd) / 2, farEnd));
    const Real tolerance = ROOT_TOLERANCE * MaxOf(zero + 1, AbsOf(root));
    const Mask settled = Either(Mask(AbsOf(next - root) <= tolerance), Mask(AbsOf(farEnd - nearEnd) <= tolerance));
    root = WhereOf(active, next, root);
    active = Both(active, NotOf(settled));
  }
  const Real slope = AbsOf(CubicSlopeAt(p2, p1, root));
  Fail(open, outcome, NotOf(Mask(slope > 0)), CertificateOutcome::NoRoot);
  const Real radius = 2 * (AbsOf(CubicAt(p2, p1, p0, root)) + CUBIC_ROUNDING * CubicSize(p2, p1, p0, root)) / slope +
                      4 * U * root + 1e-300;
  const Real fixedLo = root - radius, fixedHi = root + radius;
  const Real signLo = CubicSignAt(p2, p1, p0, fixedLo), signHi = CubicSignAt(p2, p1, p0, fixedHi);
  Fail(open, outcome, Either(Either(Mask(signLo == 0), Mask(signHi == 0)), Mask(signLo == signHi)), CertificateOutcome::NoRoot);

  // 5. The interval I that holds every share of the EM: from c1 to c*,
  // widened by w on both sides.
  const Real eta = STEP_ROUNDING * d;
  const Real r1 = MaxOf(AbsOf(c1 - fixedLo), AbsOf(c1 - fixedHi)) * (1 + 2 * U);
  const Real widening = PATH_WIDENING * eta;
  const Real lo = MaxOf(zero, MinOf(c1, fixedLo) - widening * (1 + 2 * U));
  const Real hi = MinOf(d, MaxOf(c1, fixedHi) + widening * (1 + 2 * U));

  // 7. q = Q / S over I, for every c* of the enclosure: Q is the quadratic
  // 2t^2 + (2c + p2) t + (2c^2 + p2 c + p1) in t; moving c* by at most the
  // enclosure's width w moves Q by at most w (2|t| + 4|c| + |p2| + 2w),
  // |t|, |c| <= d + 1; the two coefficients made from the computed root
  // are within 2u of the sum of their |terms|.
  const Real width = fixedHi - fixedLo;
  const Real qLinear = 2 * root + p2;
  const Real qConstant = (2 * root + p2) * root + p1;
  const Real qConstantSize = (2 * AbsOf(root) + AbsOf(p2)) * AbsOf(root) + AbsOf(p1);
  const Real qLinearSize = 2 * AbsOf(root) + AbsOf(p2);
  const Real qShift = width * (6 * (d + 1) + AbsOf(p2) + 2 * width) * (1 + 4 * U);
  const Real sLinear = h11 + h22 - E - F;
  const Real sConstant = h11 * h22 + E * F;
  const Real qFixed = QUADRATIC_ROUNDING * qConstantSize + qShift;
  const Real cells[4] = {h11, h22, E, F};
  Real qLo, vLo;
  RatesOver(qLinear, qConstant, qFixed, 2 * U * qLinearSize, sLinear, sConstant, cells, lo, hi, qLo, vLo);
  const Real sMin = QuadraticMinimum(sLinear, sConstant, lo, hi);
  Fail(open, outcome, Either(Either(NotOf(Mask(qLo > 0)), NotOf(Mask(sMin > 0))), NotOf(Mask(eta <= qLo * widening))),
       CertificateOutcome::NotContracting);

  // 4. The gain threshold tau and the distance of a stopping share. The
  // share before the stop lies within step / q_lo of c*: where the band of
  // some lane is too wide to decide, the rates are taken again over that
  // part of I, and the band made again.
  const Real nSquaredOverS = n * n / sMin * (1 + 4 * U);
  const Real logMass = ((n - 2 * d) * AbsLogBound(n) + d * AbsLogBound(nSquaredOverS)) * (1 + 8 * U);
  const Real deltaL = 2 * ((12.01 * n + 9.01 * d) * U + 2 * U * d * nSquaredOverS + 7.01 * U * logMass) + 1e-22;
  const Real slopeBound = 4 + d * n / sMin * (1 + 4 * U);
  const Real tau = (CONVERGENCE_GAIN + deltaL + slopeBound * eta) * (1 + 8 * U);
  Real step = SqrtOf(2 * tau / vLo) * (1 + 4 * U);

  // 6. The pass limit, with the rate over all of I.
  // (The power is worked out only where some lane needs it.)
  const Mask slow = NotOf(Mask(qLo >= FAST_RATE));
  Real power = zero + FAST_RATE_POWER;
  if (AnyOf(slow)) power = WhereOf(slow, Power999(MinOf(zero + 1, 1 - qLo + 2 * U)), power);
  const Real limitDistance = (power * (r1 + width) + eta / qLo) * (1 + 8 * U);

  const Real A = h11 + h12 + d, B = h11 + h21 + d;
  const Real AB = A * B;
  const Real K = (A * (n - A)) * (B * (n - B));
  const Real widen = D_ROUNDING * n * n;
  Real bandLo, bandHi, rsqLo, rsqHi;
  Mask textSplit, binSplit;
  for (int round = 0;; ++round) {
    const Real stopDistance = ((1 / qLo - 1) * step + eta) * (1 + 8 * U);
    const Real distance = MaxOf(stopDistance, limitDistance);
    bandLo = MaxOf(lo, fixedLo - distance * (1 + 2 * U));
    bandHi = MinOf(hi, fixedHi + distance * (1 + 2 * U));

    // 8. r2 over the band.
    RsqRangeOver(h11, n, AB, K, widen, bandLo, bandHi, rsqLo, rsqHi);

    // 9. One text and one bin.
    const Real lowest = rsqLo - GRID_SLACK, highest = rsqHi + GRID_SLACK;
    textSplit = Mask(FloorOf(lowest * TEXT_SCALE + 0.5) != FloorOf(highest * TEXT_SCALE + 0.5));
    binSplit = Either(NotOf(Mask(lowest > 0)), Mask(MinOf(zero + LAST_BIN, FloorOf(lowest * BIN_SCALE)) !=
                                                    MinOf(zero + LAST_BIN, FloorOf(highest * BIN_SCALE))));
    if (round == 1 || !AnyOf(Both(open, Either(textSplit, binSplit)))) break;

    const Real before = step / qLo * (1 + 4 * U);
    Real q, v;
    RatesOver(qLinear, qConstant, qFixed, 2 * U * qLinearSize, sLinear, sConstant, cells, MaxOf(lo, fixedLo - before),
              MinOf(hi, fixedHi + before), q, v);
    // Only the lanes left undecided take the new rates, so that a lane's
    // result does not depend on the lanes beside it.
    const Mask better = Both(Mask(q > qLo), Either(textSplit, binSplit));
    qLo = WhereOf(better, q, qLo);
    vLo = WhereOf(better, MaxOf(vLo, v), vLo);
    step = WhereOf(better, SqrtOf(2 * tau / vLo) * (1 + 4 * U), step);
  }
  Fail(open, outcome, textSplit, CertificateOutcome::TextBoundary);
  Fail(open, outcome, binSplit, CertificateOutcome::BinBoundary);

  out.outcome = outcome;
  out.fixedLo = fixedLo;
  out.fixedHi = fixedHi;
  out.bandLo = bandLo;
  out.bandHi = bandHi;
  out.rsqLo = rsqLo;
  out.rsqHi = rsqHi;
  out.rsq = (rsqLo + rsqHi) / 2;
}

}  // namespace certificate

}  // namespace em
}  // namespace orvsnp
