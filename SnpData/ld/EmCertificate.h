// A certificate of where the two-SNP EM stops, from its fixed point alone:
// a band of coupling shares that must hold the share the EM ends with, and
// the range of r2 the EM can compute from any share of the band. Where that
// range gives one 4-decimal text and one distribution bin, they are the EM's
// without running its passes (CertifiedEm.cpp).
#pragma once

#include <cmath>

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

// The certificate of one tally set with nDH > 0 that is not degenerate.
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
 *    and c_K within (1/q_lo - 1) s + eta.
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
 *    within (1 - q_lo)^999 R1 + eta / q_lo of c*. So the last share lies
 *    within X = max of that and 4.'s bound: the band is c* widened by X.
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
 *    of the range among them.
 */
EmCertificate CertifyEm(const CPairTallies& t);

}  // namespace em
}  // namespace orvsnp
