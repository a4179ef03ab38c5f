// The certificate of where the two-SNP EM stops; EmCertificate.h holds the
// argument, step by step, which the numbered comments below follow.
#include "SnpData/ld/EmCertificate.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace orvsnp {
namespace em {

namespace {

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
const int LAST_BIN = 99;
const double BIN_SCALE = 100;
const double TEXT_SCALE = 10000;
const double LN2_UP = 0.69314718055994540;
// Newton's method stops at steps below this, relative: the enclosure of 7.
// then holds the root within about as much, far below the band's width.
const double ROOT_TOLERANCE = 1e-10;
// Above this rate, (1 - q)^999 is below 1e-36 (0.92^999 < 6.7e-37).
const double FAST_RATE = 0.08;
const double FAST_RATE_POWER = 1e-36;

// (|e| + 1) ln 2 for the binary exponent e of x > 0 (normal): at least
// |ln x|.
double LogBound(double x) {
  std::uint64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  const int exponent = static_cast<int>(bits >> 52) - 1023;  // x in [2^e, 2^(e+1))
  return (std::abs(exponent) + 1) * LN2_UP;
}

// The cubic P, its derivative and the sum of the |terms| of P.
struct Cubic {
  double p2, p1, p0;
  double At(double t) const { return ((2 * t + p2) * t + p1) * t + p0; }
  double SlopeAt(double t) const { return (6 * t + 2 * p2) * t + p1; }
  double Size(double t) const {
    const double a = std::fabs(t);
    return ((2 * a + std::fabs(p2)) * a + std::fabs(p1)) * a + std::fabs(p0);
  }
  // +1 or -1 where the computed P has a certain sign at t, else 0.
  int SignAt(double t) const {
    const double value = At(t);
    const double bound = CUBIC_ROUNDING * Size(t) * (1 + 4 * U) + 1e-300;
    if (value > bound) return 1;
    if (value < -bound) return -1;
    return 0;
  }
};

// The smallest value of the convex quadratic g(t) = 2t^2 + b1 t + b0 over
// [lo, hi], from below: g lies above its tangent at any point v, so its
// minimum is at least g(v) + g'(v) (t - v) at the end t of the interval
// where that is least; v is the vertex, clamped to the interval, where the
// tangent's drop is nothing or only the rounding of the vertex.
double QuadraticMinimum(double b1, double b0, double lo, double hi) {
  const double vertex = std::min(hi, std::max(lo, -b1 / 4));
  const double value = (2 * vertex + b1) * vertex + b0;
  const double slope = 4 * vertex + b1;
  const double drop = slope > 0 ? slope * (vertex - lo) : slope * (vertex - hi);
  const double size = (2 * std::fabs(vertex) + std::fabs(b1)) * std::fabs(vertex) + std::fabs(b0);
  const double slopeRounding = 2 * U * (4 * std::fabs(vertex) + std::fabs(b1)) * (hi - lo);
  return value - drop * (1 + 4 * U) - slopeRounding - QUADRATIC_ROUNDING * size * (1 + 4 * U);
}

// The largest value of the convex quadratic over [lo, hi], from above: at
// an end.
double QuadraticMaximum(double b1, double b0, double lo, double hi) {
  double largest = 0;
  for (double t : {lo, hi}) {
    const double value = (2 * t + b1) * t + b0;
    const double size = (2 * std::fabs(t) + std::fabs(b1)) * std::fabs(t) + std::fabs(b0);
    largest = std::max(largest, value + QUADRATIC_ROUNDING * size * (1 + 4 * U));
  }
  return largest;
}

// x^999 from above for x in [0, 1].
double Power999(double x) {
  double result = 1;
  double square = x;
  for (int e = 999; e != 0; e >>= 1) {
    if (e & 1) result = result * square * (1 + 4 * U);
    square = square * square * (1 + 4 * U);
  }
  return std::min(1.0, result);
}

}  // namespace

EmCertificate CertifyEm(const CPairTallies& t) {
  EmCertificate out;
  const double h11 = t.h11, h12 = t.h12, h21 = t.h21, h22 = t.h22, d = t.nDH;
  const double n = ChromosomesOf(t);
  if (!(n <= CERTIFIED_MAX_CHROMOSOMES) || t.nDH < 1) {
    out.outcome = CertificateOutcome::TooLarge;
    return out;
  }
  const double E = h12 + d, F = h21 + d;

  // 1. The first share, as the EM's first pass computes it.
  const EmState start = StartEm(t, n);
  const double c1 = start.coupling / (start.coupling + start.repulsion) * d;

  // 2. and 7. The fixed point: Newton's method on P from c1 towards the side
  // the EM moves to (where -P(c1) points), until a step passes a change of
  // sign; then Newton's method kept within the bracket so found, halving it
  // where a step would leave it. Every coefficient is an integer below 2^53
  // but p0, rounded once.
  Cubic P;
  P.p2 = h11 + h22 - h12 - h21 - 3 * d;
  P.p1 = E * F - d * (h11 + h22) + h11 * h22;
  P.p0 = -(d * h11) * h22;
  const double startValue = P.At(c1);
  double root = c1;
  if (startValue != 0) {
    const bool up = startValue < 0;
    double near = c1, far = up ? d : 0;  // P has startValue's sign at near
    bool bracketed = false;
    for (int i = 0; i < 60; ++i) {
      const double value = P.At(root);
      if (value == 0) break;
      if ((value < 0) == (startValue < 0)) {
        near = root;
      } else {
        far = root;
        bracketed = true;
      }
      const double slope = P.SlopeAt(root);
      double next = slope != 0 ? root - value / slope : far;
      const bool inside = up ? (next > near && next < far) : (next < near && next > far);
      if (!inside) next = bracketed ? (near + far) / 2 : far;
      const double tolerance = ROOT_TOLERANCE * std::max(1.0, std::fabs(root));
      const bool settled = std::fabs(next - root) <= tolerance || std::fabs(far - near) <= tolerance;
      root = next;
      if (settled) break;
    }
  }
  const double slope = std::fabs(P.SlopeAt(root));
  if (!(slope > 0)) return out;
  const double radius =
      2 * (std::fabs(P.At(root)) + CUBIC_ROUNDING * P.Size(root)) / slope + 4 * U * root + 1e-300;
  const double fixedLo = root - radius, fixedHi = root + radius;
  const int signLo = P.SignAt(fixedLo), signHi = P.SignAt(fixedHi);
  if (signLo == 0 || signHi == 0 || signLo == signHi) return out;
  out.fixedLo = fixedLo;
  out.fixedHi = fixedHi;

  // 5. The interval I that holds every share of the EM: from c1 to c*,
  // widened by w on both sides.
  const double eta = STEP_ROUNDING * d;
  const double r1 = std::max(std::fabs(c1 - fixedLo), std::fabs(c1 - fixedHi)) * (1 + 2 * U);
  const double widening = PATH_WIDENING * eta;
  const double lo = std::max(0.0, std::min(c1, fixedLo) - widening * (1 + 2 * U));
  const double hi = std::min(d, std::max(c1, fixedHi) + widening * (1 + 2 * U));

  // 7. q = Q / S over I, for every c* of the enclosure: Q is the quadratic
  // 2t^2 + (2c + p2) t + (2c^2 + p2 c + p1) in t; moving c* by at most the
  // enclosure's width w moves Q by at most w (2|t| + 4|c| + |p2| + 2w),
  // |t|, |c| <= d + 1; the two coefficients made from the computed root
  // are within 2u of the sum of their |terms|.
  const double width = fixedHi - fixedLo;
  const double qLinear = 2 * root + P.p2;
  const double qConstant = (2 * root + P.p2) * root + P.p1;
  const double qConstantSize = (2 * std::fabs(root) + std::fabs(P.p2)) * std::fabs(root) + std::fabs(P.p1);
  const double qLinearSize = 2 * std::fabs(root) + std::fabs(P.p2);
  const double sLinear = h11 + h22 - E - F;
  const double sConstant = h11 * h22 + E * F;
  // The rate q_lo and V_lo (3.) over [from, to], within I.
  const auto ratesOver = [&](double from, double to, double& qLo, double& vLo) {
    const double qMin = QuadraticMinimum(qLinear, qConstant, from, to) - QUADRATIC_ROUNDING * qConstantSize -
                        2 * U * qLinearSize * to - width * (6 * (d + 1) + std::fabs(P.p2) + 2 * width) * (1 + 4 * U);
    qLo = qMin / QuadraticMaximum(sLinear, sConstant, from, to) * (1 - 4 * U);
    const double largest[4] = {h11 + to, h22 + to, E - from, F - from};
    vLo = 0;
    for (double count : largest)
      if (count > 0) vLo += 1 / count;
    vLo *= 1 - 8 * U;
  };
  double qLo, vLo;
  ratesOver(lo, hi, qLo, vLo);
  const double sMin = QuadraticMinimum(sLinear, sConstant, lo, hi);
  if (!(qLo > 0) || !(sMin > 0) || !(eta <= qLo * widening)) {
    out.outcome = CertificateOutcome::NotContracting;
    return out;
  }

  // 4. The gain threshold tau and the distance of a stopping share. The
  // share before the stop lies within step / q_lo of c*: over that part of
  // I the rates are taken again.
  const double nSquaredOverS = n * n / sMin * (1 + 4 * U);
  const double logMass = ((n - 2 * d) * LogBound(n) + d * LogBound(nSquaredOverS)) * (1 + 8 * U);
  const double deltaL =
      2 * ((12.01 * n + 9.01 * d) * U + 2 * U * d * nSquaredOverS + 7.01 * U * logMass) + 1e-22;
  const double slopeBound = 4 + d * n / sMin * (1 + 4 * U);
  const double tau = (CONVERGENCE_GAIN + deltaL + slopeBound * eta) * (1 + 8 * U);
  double step = std::sqrt(2 * tau / vLo) * (1 + 4 * U);
  const double qPath = qLo;  // over all of I, for the pass limit
  for (int refinement = 0; refinement < 1; ++refinement) {
    const double before = step / qLo * (1 + 4 * U);
    double q, v;
    ratesOver(std::max(lo, fixedLo - before), std::min(hi, fixedHi + before), q, v);
    if (!(q > qLo)) break;
    qLo = q;
    vLo = std::max(vLo, v);
    step = std::sqrt(2 * tau / vLo) * (1 + 4 * U);
  }
  const double stopDistance = ((1 / qLo - 1) * step + eta) * (1 + 8 * U);

  // 6. The pass limit.
  const double limitDistance =
      ((qPath >= FAST_RATE ? FAST_RATE_POWER : Power999(std::min(1.0, 1 - qPath + 2 * U))) * (r1 + width) +
       eta / qPath) * (1 + 8 * U);
  const double distance = std::max(stopDistance, limitDistance);
  out.bandLo = std::max(lo, fixedLo - distance * (1 + 2 * U));
  out.bandHi = std::min(hi, fixedHi + distance * (1 + 2 * U));

  // 8. r2 over the band.
  const double A = h11 + h12 + d, B = h11 + h21 + d;
  const double AB = A * B;
  const double K = (A * (n - A)) * (B * (n - B));
  const double dnLo = n * (h11 + out.bandLo) - AB;
  const double dnHi = n * (h11 + out.bandHi) - AB;
  const double widen = D_ROUNDING * n * n;
  double sizeLo, sizeHi;
  if (dnLo - widen <= 0 && dnHi + widen >= 0) {
    sizeLo = 0;
    sizeHi = std::max(std::fabs(dnLo), std::fabs(dnHi)) + widen;
  } else {
    sizeLo = std::min(std::fabs(dnLo), std::fabs(dnHi)) - widen;
    sizeHi = std::max(std::fabs(dnLo), std::fabs(dnHi)) + widen;
  }
  out.rsqLo = sizeLo * sizeLo / K * (1 - RSQ_ROUNDING);
  out.rsqHi = sizeHi * sizeHi / K * (1 + RSQ_ROUNDING);

  // 9. One text and one bin.
  const double lowest = out.rsqLo - GRID_SLACK, highest = out.rsqHi + GRID_SLACK;
  if (std::floor(lowest * TEXT_SCALE + 0.5) != std::floor(highest * TEXT_SCALE + 0.5)) {
    out.outcome = CertificateOutcome::TextBoundary;
    return out;
  }
  if (!(lowest > 0) || std::min<double>(LAST_BIN, std::floor(lowest * BIN_SCALE)) !=
                           std::min<double>(LAST_BIN, std::floor(highest * BIN_SCALE))) {
    out.outcome = CertificateOutcome::BinBoundary;
    return out;
  }
  out.rsq = (out.rsqLo + out.rsqHi) / 2;
  out.outcome = CertificateOutcome::Decided;
  return out;
}

}  // namespace em
}  // namespace orvsnp
