// The two-SNP estimate for many tallies at once: EMs of different pairs run
// in lock-step, one per lane of a vector, so that the latency of each pass's
// divisions is shared. Every lane runs the very passes of the single
// estimate, and its stopping test reaches the same verdicts, so each result
// equals EstimateRsq bit for bit.
#include <cmath>
#include <cstddef>

#if defined(__AVX__)
#include <immintrin.h>
#endif

#include "SnpData/ld/EmSteps.h"
#include "SnpData/SnpData.h"

// The lanes are vectors of doubles; they never cross a call boundary, so
// GCC's note on their calling convention does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace orvsnp {

namespace {

using namespace em;

const int LANES = 4;
typedef double Lanes __attribute__((vector_size(LANES * sizeof(double))));
typedef long long LaneMask __attribute__((vector_size(LANES * sizeof(long long))));

// The EMs in flight: per lane the tallies, what the stopping test needs of
// them, the state after the last pass, the previous pass's likelihood
// arguments and the pass count.
struct EmLanes {
  Lanes weight[5];       // h11, h12, h21, h22, nDH: the weights of the log-likelihood
  LaneMask weighted[5];  // -1 where that weight is not 0
  Lanes totalWeight;
  Lanes nChrom;
  Lanes p11, p12, p21, p22, coupling, repulsion;
  Lanes before[5];
  Lanes pass;
  LaneMask busy;            // -1 for a lane with an EM in flight, 0 for an idle one
  std::size_t item[LANES];  // position of the lane's tallies in the input
};

// Lanes are set whole, by blending, so that the next pass's loads need not
// wait for a store into part of a vector.
inline LaneMask LaneAt(int lane) {
  const LaneMask index = {0, 1, 2, 3};
  return index == (LaneMask{} + lane);
}
inline void SetLane(Lanes& v, LaneMask at, double x) { v = WhereOf(at, Lanes{} + x, v); }
inline void SetLane(LaneMask& v, LaneMask at, long long x) { v = (at & (LaneMask{} + x)) | (~at & v); }

// Puts tallies into a lane, at the start of their EM.
void Load(EmLanes& lanes, int lane, const CPairTallies& t, std::size_t item) {
  const LaneMask at = LaneAt(lane);
  const double nChrom = ChromosomesOf(t);
  const EmState start = StartEm(t, nChrom);
  const int weight[5] = {t.h11, t.h12, t.h21, t.h22, t.nDH};
  for (int i = 0; i < 5; ++i) {
    SetLane(lanes.weight[i], at, weight[i]);
    SetLane(lanes.weighted[i], at, weight[i] != 0 ? -1 : 0);
    // The first pass has no previous arguments; ordinary numbers keep its
    // (unused) gain estimate away from subnormals.
    SetLane(lanes.before[i], at, 1);
  }
  SetLane(lanes.totalWeight, at, ((1.0 * t.h11 + t.h12) + (1.0 * t.h21 + t.h22)) + t.nDH);
  SetLane(lanes.nChrom, at, nChrom);
  SetLane(lanes.coupling, at, start.coupling);
  SetLane(lanes.repulsion, at, start.repulsion);
  SetLane(lanes.pass, at, 0);
  SetLane(lanes.busy, at, -1);
  lanes.item[lane] = item;
}

// An idle lane keeps harmless numbers so that its passes stay ordinary.
void Idle(EmLanes& lanes, int lane) {
  CPairTallies dummy;
  dummy.h11 = dummy.h12 = dummy.h21 = dummy.h22 = dummy.nDH = 1;
  Load(lanes, lane, dummy, 0);
  SetLane(lanes.busy, LaneAt(lane), 0);
}

CPairTallies LaneTallies(const EmLanes& lanes, int lane) {
  CPairTallies t;
  t.h11 = static_cast<int>(lanes.weight[0][lane]);
  t.h12 = static_cast<int>(lanes.weight[1][lane]);
  t.h21 = static_cast<int>(lanes.weight[2][lane]);
  t.h22 = static_cast<int>(lanes.weight[3][lane]);
  t.nDH = static_cast<int>(lanes.weight[4][lane]);
  return t;
}

double LaneRsq(const EmLanes& lanes, int lane) {
  EmState s;
  s.p11 = lanes.p11[lane];
  s.p12 = lanes.p12[lane];
  s.p21 = lanes.p21[lane];
  s.p22 = lanes.p22[lane];
  s.coupling = lanes.coupling[lane];
  s.repulsion = lanes.repulsion[lane];
  return RsqOf(s);
}

inline Lanes MaxOf(Lanes a, Lanes b) { return WhereOf(a < b, b, a); }

// One bit per lane, set where the mask is.
inline unsigned LaneBits(LaneMask mask) {
#if defined(__AVX__)
  return static_cast<unsigned>(_mm256_movemask_pd(reinterpret_cast<__m256d>(mask)));
#else
  unsigned bits = 0;
  for (int lane = 0; lane < LANES; ++lane) bits |= (mask[lane] != 0 ? 1u : 0u) << lane;
  return bits;
#endif
}

// The gain estimate of a pass, with what its bounds are made of.
struct GainTerms {
  Lanes z[5];     // (q - q0) / (q + q0) of each argument
  Lanes term[5];  // weight times the series of 2 artanh(z)
  Lanes gain;
  Lanes largestZ;  // the largest |z| of a term of weight other than 0
};

inline void EstimateGainTerms(const EmLanes& lanes, const Lanes now[5], GainTerms& g) {
  Lanes reciprocal[5];
  ReciprocalsOfSums(now, lanes.before, reciprocal);
  g.largestZ = Lanes{};
  for (int i = 0; i < 5; ++i) {
    const Lanes z = (now[i] - lanes.before[i]) * reciprocal[i];
    const Lanes z2 = z * z;
    g.z[i] = z;
    g.term[i] = ((2 * lanes.weight[i]) * z) * (1 + z2 * (1.0 / 3 + z2 * (1.0 / 5)));
    const Lanes absZ = reinterpret_cast<Lanes>(reinterpret_cast<LaneMask>(AbsOf(z)) & lanes.weighted[i]);
    g.largestZ = MaxOf(g.largestZ, absZ);
  }
  g.gain = ((g.term[0] + g.term[1]) + (g.term[2] + g.term[3])) + g.term[4];
}

/*
 * Bounds of |L - L0 - gain|, the terms of each made as in EstimateGain and
 * TightUncertainty and scaled by 1.5 like them: the series' truncation
 * 8/21 |z|^7 and the estimate's rounding 64 u |ln ratio| per unit of weight,
 * then the rounding of the two log-likelihoods, LOG_LIKELIHOOD_ROUNDING
 * |ln q| per unit of weight. Infinite when a weighted z^2 exceeds 1/4.
 *
 * The coarse bound, made every pass, takes the largest |z|, M, for every
 * term and 37 for every |ln q|: W (8/21 M^7 + 141 u M + 48 u 37), W the
 * total weight, as |ln ratio| <= 2.2 |z| for z^2 <= 1/4. It holds wherever the
 * finer one does, so a lane whose gain minus it reaches the threshold surely
 * goes on. The fine bound is made only for passes the coarse one leaves
 * open: per term, and with |ln q| <= (|e| + 1) ln 2 from the binary exponent
 * e of the larger-magnitude logarithm's argument.
 */
const double COARSE_TRUNCATION = 1.5 * (8.0 / 21);
const double COARSE_ESTIMATE_ROUNDING = 1.5 * 141 * UNIT_ROUNDOFF;
const double COARSE_LOG_ROUNDING = 1.5 * LOG_LIKELIHOOD_ROUNDING * MAX_ABS_LOG_ARGUMENT;

inline Lanes CoarseUncertainty(const EmLanes& lanes, const GainTerms& g) {
  const Lanes m = g.largestZ;
  const Lanes m2 = m * m;
  const Lanes m7 = (m * m2) * (m2 * m2);
  const Lanes bound = lanes.totalWeight *
                      ((COARSE_TRUNCATION * m7 + COARSE_ESTIMATE_ROUNDING * m) + (COARSE_LOG_ROUNDING + 1e-300));
  return WhereOf(m2 <= Lanes{} + 0.25, bound, Lanes{} + HUGE_VAL);
}

// |e| for the binary exponent e of each lane's q (q normal and positive).
inline Lanes AbsExponentOf(Lanes q) {
  const LaneMask biased = reinterpret_cast<LaneMask>(q) >> 52;
  // 2^52 + biased, as a double, minus 2^52: the biased exponent exactly.
  const Lanes asDouble =
      reinterpret_cast<Lanes>(biased | (LaneMask{} + 0x4330000000000000LL)) - 4503599627370496.0;
  return AbsOf(asDouble - 1023);
}

inline Lanes FineUncertainty(const EmLanes& lanes, const Lanes now[5], const Lanes before[5],
                             const GainTerms& g) {
  const Lanes zero{};
  const Lanes infinite = zero + HUGE_VAL;
  Lanes series[5];
  Lanes logMass[5];
  for (int i = 0; i < 5; ++i) {
    const Lanes z = g.z[i];
    const Lanes z2 = z * z;
    const Lanes truncation = (8.0 / 21) * AbsOf(z) * (z2 * z2) * z2;
    const Lanes term = lanes.weight[i] * truncation + 64 * UNIT_ROUNDOFF * AbsOf(g.term[i]);
    const Lanes outOfRange = WhereOf(lanes.weight[i] == zero, zero, infinite);
    series[i] = WhereOf(z2 <= zero + 0.25, term, outOfRange);
    const Lanes absLog = (MaxOf(AbsExponentOf(now[i]), AbsExponentOf(before[i])) + 1) * LN2_ABOVE;
    logMass[i] = lanes.weight[i] * absLog;
  }
  const Lanes seriesSum = ((series[0] + series[1]) + (series[2] + series[3])) + series[4];
  const Lanes logSum = ((logMass[0] + logMass[1]) + (logMass[2] + logMass[3])) + logMass[4];
  return 1.5 * (seriesSum + (LOG_LIKELIHOOD_ROUNDING * logSum + 1e-300));
}

}  // namespace

/*
 * r2 of every tally set: out[i] = EstimateRsq(tallies[i], false) for i below
 * count, bit for bit. Degenerate pairs and pairs without unresolved double
 * heterozygotes are settled at once; the others share the lanes, a lane
 * taking the next EM as soon as its own has stopped.
 */
void EstimateRsqBatch(const CPairTallies* tallies, std::size_t count, double* out) {
  std::size_t next = 0;
  // The next tallies that need the EM; the others get their result here.
  auto nextEm = [&]() -> bool {
    while (next < count) {
      const CPairTallies& t = tallies[next];
      if (IsDegenerate(t)) {
        out[next++] = 0;
      } else if (t.nDH == 0) {
        out[next] = RsqOf(DirectFrequencies(t, ChromosomesOf(t)));
        ++next;
      } else {
        return true;
      }
    }
    return false;
  };

  EmLanes lanes;
  lanes.busy = LaneMask{};
  int busyCount = 0;
  for (int lane = 0; lane < LANES; ++lane) {
    if (nextEm()) {
      Load(lanes, lane, tallies[next], next);
      ++next;
      ++busyCount;
    } else {
      Idle(lanes, lane);
    }
  }

  Lanes now[5];
  GainTerms g;
  // Lane-wide constants, so that comparisons are made lane by lane.
  const Lanes lastPass = Lanes{} + (MAX_EM_PASSES - 1);
  const Lanes noPass = Lanes{};
  const Lanes convergenceGain = Lanes{} + CONVERGENCE_GAIN;
  while (busyCount > 0) {
    EmPassOf<Lanes>(lanes.weight[0], lanes.weight[1], lanes.weight[2], lanes.weight[3], lanes.weight[4],
                    lanes.nChrom, lanes.p11, lanes.p12, lanes.p21, lanes.p22, lanes.coupling,
                    lanes.repulsion);
    ArgumentsOf<Lanes>(lanes.p11, lanes.p12, lanes.p21, lanes.p22, lanes.coupling, lanes.repulsion,
                       now);
    EstimateGainTerms(lanes, now, g);

    // Every lane takes this pass's arguments as the previous ones and counts
    // the pass, so that the next pass does not wait for the verdicts; a lane
    // whose EM stops here is reloaded anyway. Lanes that surely go on (their
    // first pass, or a certain gain) and stay below the pass limit need
    // nothing more; the others are settled below.
    const LaneMask firstPass = lanes.pass == noPass;
    const LaneMask goesOn = firstPass | (g.gain - CoarseUncertainty(lanes, g) >= convergenceGain);
    const LaneMask settle = lanes.busy & ~(goesOn & (lanes.pass < lastPass));
    Lanes before[5];
    for (int i = 0; i < 5; ++i) {
      before[i] = lanes.before[i];
      lanes.before[i] = now[i];
    }
    const Lanes passesMade = lanes.pass;
    lanes.pass = lanes.pass + 1;
    unsigned settleBits = LaneBits(settle);
    if (settleBits == 0) continue;

    // The fine bound decides most of the lanes left; a lane it leaves
    // unsure takes the single estimate's test, logarithms included.
    const Lanes fine = FineUncertainty(lanes, now, before, g);
    const LaneMask surelyOn = firstPass | (g.gain - fine >= convergenceGain);
    const LaneMask surelyStops = ~firstPass & (g.gain + fine < convergenceGain);
    for (; settleBits != 0; settleBits &= settleBits - 1) {
      const int lane = __builtin_ctz(settleBits);
      bool stop = passesMade[lane] >= MAX_EM_PASSES - 1;
      if (!stop) {
        if (surelyStops[lane] != 0) {
          stop = true;
        } else if (surelyOn[lane] == 0) {
          LikelihoodArguments a, b;
          for (int i = 0; i < 5; ++i) {
            a.q[i] = now[i][lane];
            b.q[i] = before[i][lane];
          }
          stop = DecideGain(LaneTallies(lanes, lane), a, b) == GainVerdict::Stop;
        }
      }
      if (!stop) continue;
      out[lanes.item[lane]] = LaneRsq(lanes, lane);
      if (nextEm()) {
        Load(lanes, lane, tallies[next], next);
        ++next;
      } else {
        Idle(lanes, lane);
        --busyCount;
      }
    }
  }
}

}  // namespace orvsnp
