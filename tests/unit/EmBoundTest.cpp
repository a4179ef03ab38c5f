// The EM's stopping bounds, pass by pass: on random and adversarial tallies
// the lower bound lies below the exact gain (the two log-likelihoods of the
// plain evaluation) and the gain estimate within its fine bound of it, the
// coarse bound is at least the fine one, and a certain verdict of either is
// the plain verdict. Reports the share of passes each bound leaves open, and
// so the share left to the exact logarithms.
#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <random>

#include "SnpData/ld/EmSteps.h"
#include "tests/support/EmTallyCases.h"

namespace {

using namespace orvsnp::em;

struct PassCounts {
  long passes = 0;
  long belowOpen = 0;   // passes the lower bound leaves to the estimate
  long coarseOpen = 0;  // passes the coarse bound leaves unsure
  long fineOpen = 0;    // passes both bounds leave unsure: the logarithms decide
};

// Runs the plain EM of t and checks every pass's bounds; false on the first
// pass that breaks one.
bool CheckEveryPass(const orvsnp::CPairTallies& t, PassCounts& counts) {
  if (IsDegenerate(t) || t.nDH == 0) return true;
  const double nChrom = ChromosomesOf(t);
  EmState s = StartEm(t, nChrom);
  LikelihoodArguments before = {{0, 0, 0, 0, 0}};
  double previous = START_LOG_LIKELIHOOD;
  for (int pass = 0;; ++pass) {
    EmPass(t, nChrom, s);
    const LikelihoodArguments now = ArgumentsOf(s);
    const double logLikelihood = LogLikelihood(t, now);
    if (pass > 0) {
      const double exactGain = logLikelihood - previous;
      const bool plainStops = exactGain < CONVERGENCE_GAIN;
      const GainBounds b = BoundGain(t, now, before);
      ++counts.passes;
      const GainVerdict coarse = VerdictOf(b.gain, b.coarse);
      const GainVerdict fine = VerdictOf(b.gain, b.fine);
      const bool belowGoesOn = b.below >= CONVERGENCE_GAIN;
      counts.belowOpen += !belowGoesOn;
      counts.coarseOpen += !belowGoesOn && coarse == GainVerdict::Unsure;
      counts.fineOpen += !belowGoesOn && coarse == GainVerdict::Unsure && fine == GainVerdict::Unsure;
      const auto where = [&] {
        return ::testing::Message() << "tallies " << t.h11 << " " << t.h12 << " " << t.h21 << " " << t.h22
                                    << " " << t.nDH << ", pass " << pass + 1 << ": gain " << exactGain
                                    << ", lower bound " << b.below << ", estimate " << b.gain << ", fine " << b.fine << ", coarse "
                                    << b.coarse;
      };
      if (std::isfinite(b.fine)) {
        EXPECT_LE(std::fabs(exactGain - b.gain), b.fine) << where();
      }
      EXPECT_GE(b.coarse, b.fine) << where();
      EXPECT_LE(b.below, exactGain) << where();
      for (GainVerdict v : {coarse, fine}) {
        if (v != GainVerdict::Unsure) {
          EXPECT_EQ(v == GainVerdict::Stop, plainStops) << where();
        }
      }
      if (::testing::Test::HasFailure()) return false;
      if (plainStops) return true;
    }
    previous = logLikelihood;
    before = now;
    if (pass + 1 > MAX_EM_PASSES - 1) return true;
  }
}

TEST(EmBound, HoldsAgainstTheExactGainOnEveryPass) {
  std::mt19937_64 random(20261223);
  for (int kind = 0; kind < emcases::KIND_COUNT; ++kind) {
    PassCounts counts;
    for (int i = 0; i < 50000; ++i)
      ASSERT_TRUE(CheckEveryPass(emcases::Draw(random, kind), counts)) << emcases::KindName(kind);
    const double belowShare = counts.passes ? 100.0 * counts.belowOpen / counts.passes : 0;
    const double coarseShare = counts.passes ? 100.0 * counts.coarseOpen / counts.passes : 0;
    const double fineShare = counts.passes ? 100.0 * counts.fineOpen / counts.passes : 0;
    std::cout << "  " << emcases::KindName(kind) << ": " << counts.passes << " passes, lower bound open on "
              << belowShare << "%, then coarse bound open on " << coarseShare << "%, logarithms needed on " << fineShare << "%\n";
    RecordProperty(std::string(emcases::KindName(kind)) + "_log_share_percent", std::to_string(fineShare));
  }
}

}  // namespace
