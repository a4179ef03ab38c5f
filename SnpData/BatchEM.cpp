// The two-SNP estimate for many tallies at once: EMs of different pairs run
// in lock-step, one per lane of a vector, so that the latency of each pass's
// divisions is shared. Every lane runs the very passes and stopping test of
// the single estimate, so each result equals EstimateRsq bit for bit.
#include <cstddef>

#include "EmSteps.h"
#include "SnpData.h"

// The lanes are vectors of doubles; they never cross a call boundary, so
// GCC's note on their calling convention does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace orvsnp {

namespace {

using namespace em;

const int LANES = 4;
typedef double Lanes __attribute__((vector_size(LANES * sizeof(double))));
typedef long long LaneMask __attribute__((vector_size(LANES * sizeof(long long))));

// The EMs in flight: per lane the tallies, the state after the last pass,
// the previous pass's likelihood arguments and the pass count.
struct EmLanes {
  Lanes h11, h12, h21, h22, nDH, nChrom;
  Lanes p11, p12, p21, p22, coupling, repulsion;
  Lanes before[5];
  Lanes pass;
  LaneMask busy;           // -1 for a lane with an EM in flight, 0 for an idle one
  std::size_t item[LANES];  // position of the lane's tallies in the input
};

// Puts tallies into a lane, at the start of their EM.
void Load(EmLanes& lanes, int lane, const CPairTallies& t, std::size_t item) {
  const double nChrom = ChromosomesOf(t);
  const EmState start = StartEm(t, nChrom);
  lanes.h11[lane] = t.h11;
  lanes.h12[lane] = t.h12;
  lanes.h21[lane] = t.h21;
  lanes.h22[lane] = t.h22;
  lanes.nDH[lane] = t.nDH;
  lanes.nChrom[lane] = nChrom;
  lanes.coupling[lane] = start.coupling;
  lanes.repulsion[lane] = start.repulsion;
  // The first pass has no previous arguments; ordinary numbers keep its
  // (unused) gain estimate away from subnormals.
  for (Lanes& before : lanes.before) before[lane] = 1;
  lanes.pass[lane] = 0;
  lanes.item[lane] = item;
  lanes.busy[lane] = -1;
}

// An idle lane keeps harmless numbers so that its passes stay ordinary.
void Idle(EmLanes& lanes, int lane) {
  CPairTallies dummy;
  dummy.h11 = dummy.h12 = dummy.h21 = dummy.h22 = dummy.nDH = 1;
  Load(lanes, lane, dummy, 0);
  lanes.busy[lane] = 0;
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
  Lanes gain, uncertainty;
  // Lane-wide constants, so that comparisons are made lane by lane.
  const Lanes lastPass = Lanes{} + (MAX_EM_PASSES - 1);
  const Lanes noPass = Lanes{};
  const Lanes convergenceGain = Lanes{} + CONVERGENCE_GAIN;
  while (busyCount > 0) {
    EmPassOf<Lanes>(lanes.h11, lanes.h12, lanes.h21, lanes.h22, lanes.nDH, lanes.nChrom, lanes.p11,
                    lanes.p12, lanes.p21, lanes.p22, lanes.coupling, lanes.repulsion);
    ArgumentsOf<Lanes>(lanes.p11, lanes.p12, lanes.p21, lanes.p22, lanes.coupling, lanes.repulsion,
                       now);
    const Lanes weights[5] = {lanes.h11, lanes.h12, lanes.h21, lanes.h22, lanes.nDH};
    EstimateGain<Lanes>(weights, now, lanes.before, gain, uncertainty);

    // Every lane takes this pass's arguments as the previous ones and counts
    // the pass, so that the next pass does not wait for the verdicts; a lane
    // whose EM stops here is reloaded anyway. Lanes that surely go on (their
    // first pass, or a certain gain) and stay below the pass limit need
    // nothing more; the others are settled one by one.
    const LaneMask goesOn = (lanes.pass == noPass) | (gain - uncertainty >= convergenceGain);
    const LaneMask settle = lanes.busy & ~(goesOn & (lanes.pass < lastPass));
    Lanes before[5];
    for (int i = 0; i < 5; ++i) {
      before[i] = lanes.before[i];
      lanes.before[i] = now[i];
    }
    const Lanes passesMade = lanes.pass;
    lanes.pass = lanes.pass + 1;
    bool anySettle = false;
    for (int lane = 0; lane < LANES; ++lane) anySettle |= settle[lane] != 0;
    if (!anySettle) continue;

    for (int lane = 0; lane < LANES; ++lane) {
      if (settle[lane] == 0) continue;
      bool stop = true;  // at the pass limit
      if (goesOn[lane] == 0) {
        GainVerdict verdict = VerdictOf(gain[lane], uncertainty[lane]);
        if (verdict == GainVerdict::Unsure) {
          CPairTallies t;
          t.h11 = static_cast<int>(lanes.h11[lane]);
          t.h12 = static_cast<int>(lanes.h12[lane]);
          t.h21 = static_cast<int>(lanes.h21[lane]);
          t.h22 = static_cast<int>(lanes.h22[lane]);
          t.nDH = static_cast<int>(lanes.nDH[lane]);
          LikelihoodArguments a, b;
          for (int i = 0; i < 5; ++i) {
            a.q[i] = now[i][lane];
            b.q[i] = before[i][lane];
          }
          verdict = LogLikelihood(t, a) - LogLikelihood(t, b) < CONVERGENCE_GAIN ? GainVerdict::Stop
                                                                                 : GainVerdict::GoOn;
        }
        stop = verdict == GainVerdict::Stop || passesMade[lane] >= MAX_EM_PASSES - 1;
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
