// The two-SNP estimate for many tallies at once: EMs of different pairs run
// in lock-step, one per lane of a vector, so that the latency of each pass's
// divisions is shared. Every lane runs the very passes of the single
// estimate, and its stopping test reaches the same verdicts, so each result
// equals EstimateRsq bit for bit.
//
// The kernel is one loop compiled three times: for baseline x86-64, for the
// avx2 level and for the avx512 level (a kernel table, see
// cpu/KernelChoice.h). All run the same IEEE operations in the same order,
// but the vector kernels divide by the number of chromosomes with FMA where
// that gives the correctly rounded quotient (see FusedQuotient in
// EmSteps.h), so their results are the same.
#include <cmath>
#include <cstddef>

#include "SnpData/ld/EmSteps.h"
#include "SnpData/ld/LdKernels.h"
#include "SnpData/cpu/KernelChoice.h"
#include "SnpData/SnpData.h"

// The lanes are vectors of doubles; they never cross a call boundary, so
// GCC's note on their calling convention does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace orvsnp {

namespace {

using namespace em;

// Four EMs in flight: one 4-lane AVX register per quantity (two 2-lane ones
// on the baseline).
const int LANES = 4;
typedef double Lanes __attribute__((vector_size(LANES * sizeof(double))));
typedef long long LaneMask __attribute__((vector_size(LANES * sizeof(long long))));

// The EMs in flight: per lane the tallies, what the stopping test needs of
// them, the state after the last pass, the previous pass's likelihood
// arguments and the pass count.
struct EmLanes {
  Lanes weight[5];       // h11, h12, h21, h22, nDH: the weights of the log-likelihood
  MaskOf<Lanes> weighted[5];  // -1 where that weight is not 0
  Lanes totalWeight;
  Lanes nChrom;
  Lanes reciprocal;         // 1 / nChrom, rounded
  LaneMask largeCount;      // -1 where nChrom is too large for the fused quotient
  Lanes p11, p12, p21, p22, coupling, repulsion;
  Lanes before[5];
  Lanes pass;
  LaneMask busy;            // -1 for a lane with an EM in flight, 0 for an idle one
  std::size_t item[LANES];  // position of the lane's tallies in the input
};

// Lanes are set whole, by blending, so that the next pass's loads need not
// wait for a store into part of a vector.
TAGREACH_ALWAYS_INLINE LaneMask LaneAt(int lane) {
  LaneMask index;
  for (int k = 0; k < LANES; ++k) index[k] = k;
  return index == (LaneMask{} + lane);
}
TAGREACH_ALWAYS_INLINE void SetLane(Lanes& v, LaneMask at, double x) { v = WhereOf(at, Lanes{} + x, v); }
TAGREACH_ALWAYS_INLINE void SetLane(LaneMask& v, LaneMask at, long long x) { v = (at & (LaneMask{} + x)) | (~at & v); }

// Puts tallies into a lane, at the start of their EM.
TAGREACH_ALWAYS_INLINE void Load(EmLanes& lanes, int lane, const CPairTallies& t, std::size_t item) {
  const LaneMask at = LaneAt(lane);
  const double nChrom = ChromosomesOf(t);
  const EmState start = StartEm(t, nChrom);
  const int weight[5] = {t.h11, t.h12, t.h21, t.h22, t.nDH};
  for (int i = 0; i < 5; ++i) {
    SetLane(lanes.weight[i], at, weight[i]);
    lanes.weighted[i] = WhereOf(at, lanes.weight[i] != Lanes{}, lanes.weighted[i]);
    // The first pass has no previous arguments; ordinary numbers keep its
    // (unused) gain estimate away from subnormals.
    SetLane(lanes.before[i], at, 1);
  }
  SetLane(lanes.totalWeight, at, ((1.0 * t.h11 + t.h12) + (1.0 * t.h21 + t.h22)) + t.nDH);
  SetLane(lanes.nChrom, at, nChrom);
  SetLane(lanes.reciprocal, at, 1 / nChrom);
  SetLane(lanes.largeCount, at, nChrom < FUSED_MAX_COUNT ? 0 : -1);
  SetLane(lanes.coupling, at, start.coupling);
  SetLane(lanes.repulsion, at, start.repulsion);
  SetLane(lanes.pass, at, 0);
  SetLane(lanes.busy, at, -1);
  lanes.item[lane] = item;
}

// An idle lane keeps harmless numbers so that its passes stay ordinary.
TAGREACH_ALWAYS_INLINE void Idle(EmLanes& lanes, int lane) {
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


// One bit per lane, set where the mask is.
TAGREACH_ALWAYS_INLINE unsigned LaneBits(LaneMask mask) {
  unsigned bits = 0;
  for (int lane = 0; lane < LANES; ++lane) bits |= (mask[lane] != 0 ? 1u : 0u) << lane;
  return bits;
}

TAGREACH_ALWAYS_INLINE Lanes Quotient(Lanes x, const EmLanes& lanes) { return FusedQuotient(x, lanes.nChrom, lanes.reciprocal); }

TAGREACH_ALWAYS_INLINE LaneMask Tiny(Lanes x) { return (x < FUSED_SMALLEST) & (x != Lanes{}); }

// One pass of every lane: EmPassOf's operations, with the fused quotient
// where it is exact (Fused) and the division elsewhere.
template <bool Fused>
TAGREACH_ALWAYS_INLINE void PassLanes(EmLanes& lanes) {
  const Lanes c = lanes.coupling / (lanes.coupling + lanes.repulsion) * lanes.weight[4];
  const Lanes a = lanes.weight[0] + c;
  const Lanes b = lanes.weight[3] + c;
  const Lanes e = lanes.weight[1] + (lanes.weight[4] - c);
  const Lanes g = (lanes.weight[4] - c) + lanes.weight[2];
  if (Fused && LaneBits(lanes.largeCount | Tiny(a) | Tiny(b) | Tiny(e) | Tiny(g)) == 0) {
    lanes.p11 = Quotient(a, lanes);
    lanes.p22 = Quotient(b, lanes);
    lanes.p12 = Quotient(e, lanes);
    lanes.p21 = Quotient(g, lanes);
  } else {
    lanes.p11 = a / lanes.nChrom;
    lanes.p22 = b / lanes.nChrom;
    lanes.p12 = e / lanes.nChrom;
    lanes.p21 = g / lanes.nChrom;
  }
  lanes.coupling = lanes.p11 * lanes.p22;
  lanes.repulsion = lanes.p12 * lanes.p21;
}

// The tallies of a batch in input order, handed to the lanes one EM at a
// time; the tallies that need no EM get their result as they are passed.
struct BatchQueue {
  const CPairTallies* tallies;
  std::size_t count;
  double* out;
  std::size_t next = 0;

  // Settles the tallies up to the next that needs the EM; false when none
  // is left. Degenerate pairs get 0, pairs without unresolved double
  // heterozygotes their direct frequencies' r2.
  TAGREACH_ALWAYS_INLINE bool NextEm() {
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
  }

  // Puts the next EM into the lane, or leaves it idle when none is left;
  // false for an idle lane.
  TAGREACH_ALWAYS_INLINE bool LoadNext(EmLanes& lanes, int lane) {
    if (!NextEm()) {
      Idle(lanes, lane);
      return false;
    }
    Load(lanes, lane, tallies[next], next);
    ++next;
    return true;
  }
};

// The per-lane verdict on a lane to settle after passesMade passes: whether
// its EM stops. The pass limit stops it; else the fine bound's sure
// verdicts, and where it is unsure, the single estimate's test with its
// logarithms, on this pass's arguments now and the previous ones before.
TAGREACH_ALWAYS_INLINE bool LaneStops(const EmLanes& lanes, int lane, const Lanes& passesMade,
                         const LaneMask& surelyOn, const LaneMask& surelyStops,
                         const Lanes (&now)[5], const Lanes (&before)[5]) {
  if (passesMade[lane] >= MAX_EM_PASSES - 1) return true;
  if (surelyStops[lane] != 0) return true;
  if (surelyOn[lane] != 0) return false;
  LikelihoodArguments a, b;
  for (int i = 0; i < 5; ++i) {
    a.q[i] = now[i][lane];
    b.q[i] = before[i][lane];
  }
  return DecideGain(LaneTallies(lanes, lane), a, b) == GainVerdict::Stop;
}

// One pass of the EMs in the lanes, and the verdicts of their stopping
// tests: a lane whose EM stops gets its r2 written and takes the next EM of
// the queue; busyCount counts the lanes with an EM in flight.
template <bool Fused>
TAGREACH_ALWAYS_INLINE void StepLanes(EmLanes& lanes, BatchQueue& queue, int& busyCount, double* out) {
  // Lane-wide constants, so that comparisons are made lane by lane.
  const Lanes lastPass = Lanes{} + (MAX_EM_PASSES - 1);
  const Lanes noPass = Lanes{};
  const Lanes convergenceGain = Lanes{} + CONVERGENCE_GAIN;
  Lanes now[5];
  GainTerms<Lanes> g;
  PassLanes<Fused>(lanes);
  ArgumentsOf<Lanes>(lanes.p11, lanes.p12, lanes.p21, lanes.p22, lanes.coupling, lanes.repulsion, now);

  // Every lane takes this pass's arguments as the previous ones and counts
  // the pass, so that the next pass does not wait for the verdicts; a lane
  // whose EM stops here is reloaded anyway. Lanes that surely go on (their
  // first pass, or a certain gain: by the lower bound, else by the
  // estimate) and stay below the pass limit need nothing more; the others
  // are settled below. The estimate is made only when a lane needs it.
  const LaneMask firstPass = lanes.pass == noPass;
  LaneMask goesOn =
      firstPass | (GainBelow<Lanes>(lanes.weight, lanes.totalWeight, now, lanes.before) >= convergenceGain);
  const bool estimated = LaneBits(lanes.busy & ~goesOn) != 0;
  if (estimated) {
    EstimateGain<Lanes>(lanes.weight, lanes.weighted, now, lanes.before, g);
    goesOn = goesOn | (g.gain - CoarseUncertainty(lanes.totalWeight, g) >= convergenceGain);
  }
  const LaneMask settle = lanes.busy & ~(goesOn & (lanes.pass < lastPass));
  Lanes before[5];
  for (int i = 0; i < 5; ++i) {
    before[i] = lanes.before[i];
    lanes.before[i] = now[i];
  }
  const Lanes passesMade = lanes.pass;
  lanes.pass = lanes.pass + 1;
  unsigned settleBits = LaneBits(settle);
  if (settleBits == 0) return;

  // The fine bound decides most of the lanes left; a lane it leaves
  // unsure takes the single estimate's test, logarithms included.
  if (!estimated) EstimateGain<Lanes>(lanes.weight, lanes.weighted, now, before, g);
  const Lanes fine = FineUncertainty<Lanes>(lanes.weight, now, before, g);
  const LaneMask surelyOn = firstPass | (g.gain - fine >= convergenceGain);
  const LaneMask surelyStops = ~firstPass & (g.gain + fine < convergenceGain);
  for (; settleBits != 0; settleBits &= settleBits - 1) {
    const int lane = __builtin_ctz(settleBits);
    if (!LaneStops(lanes, lane, passesMade, surelyOn, surelyStops, now, before)) continue;
    out[lanes.item[lane]] = LaneRsq(lanes, lane);
    if (!queue.LoadNext(lanes, lane)) --busyCount;
  }
}

// Independent groups of lanes stepped in turn, so that one group's pass
// runs while another's waits for its divisions.
const int CHAINS = 2;

/*
 * r2 of every tally set: out[i] = EstimateRsq(tallies[i], false) for i below
 * count, bit for bit. Degenerate pairs and pairs without unresolved double
 * heterozygotes are settled at once; the others share the lanes, a lane
 * taking the next EM as soon as its own has stopped.
 */
template <bool Fused>
TAGREACH_ALWAYS_INLINE void RunBatch(const CPairTallies* tallies, std::size_t count, double* out) {
  BatchQueue queue{tallies, count, out};
  EmLanes chains[CHAINS] = {};
  int busyCount[CHAINS] = {};
  for (EmLanes& lanes : chains) lanes.busy = LaneMask{};
  for (int chain = 0; chain < CHAINS; ++chain)
    for (int lane = 0; lane < LANES; ++lane)
      if (queue.LoadNext(chains[chain], lane)) ++busyCount[chain];
  for (;;) {
    bool any = false;
    for (int chain = 0; chain < CHAINS; ++chain) {
      if (busyCount[chain] == 0) continue;
      any = true;
      StepLanes<Fused>(chains[chain], queue, busyCount[chain], out);
    }
    if (!any) return;
  }
}

typedef void (*BatchKernel)(const CPairTallies*, std::size_t, double*);

// The same loop, inlined into each: with pairs of 2-lane SSE2 operations,
// with 4-lane AVX ones and FMA, and with AVX-512's on 4 lanes (which was
// faster than 8 on the machines measured).
void RunBatchBaseline(const CPairTallies* tallies, std::size_t count, double* out) {
  RunBatch<false>(tallies, count, out);
}

#ifdef TAGREACH_X86_KERNELS
TAGREACH_TARGET_AVX2 void RunBatchAvx2(const CPairTallies* tallies, std::size_t count, double* out) {
  RunBatch<true>(tallies, count, out);
}

TAGREACH_TARGET_AVX512 void RunBatchAvx512(const CPairTallies* tallies, std::size_t count, double* out) {
  RunBatch<true>(tallies, count, out);
}

const KernelTable<BatchKernel> BATCH_KERNELS = {{
    {&RunBatchBaseline, KernelLevel::Baseline},
    {&RunBatchAvx2, KernelLevel::Avx2},
    {&RunBatchAvx512, KernelLevel::Avx512},
}};
#else
const KernelTable<BatchKernel> BATCH_KERNELS = {{
    {&RunBatchBaseline, KernelLevel::Baseline},
    {&RunBatchBaseline, KernelLevel::Baseline},
    {&RunBatchBaseline, KernelLevel::Baseline},
}};
#endif

}  // namespace

const char* BatchEmKernelName() { return BATCH_KERNELS.ChosenName(); }

void EstimateRsqBatch(const CPairTallies* tallies, std::size_t count, double* out, KernelLevel level) {
  Require(CpuRunsLevel(level), "CpuRunsLevel(level)");
  BATCH_KERNELS.At(level)(tallies, count, out);
}

void EstimateRsqBatch(const CPairTallies* tallies, std::size_t count, double* out) {
  static const BatchKernel kernel = BATCH_KERNELS.Chosen();
  kernel(tallies, count, out);
}

}  // namespace orvsnp
