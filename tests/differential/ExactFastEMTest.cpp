// The EM's fast stopping test against the plain one: the same r2, bit for
// bit, on boundary tallies and on many random ones.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "SnpData/ld/EmSteps.h"
#include "SnpData/ld/LdKernels.h"
#include "SnpData/cpu/KernelChoice.h"
#include "tagreach/TagReach.h"
#include "SnpData/SnpData.h"
#include "tests/support/EmTallyCases.h"

namespace {

using emcases::Tallies;

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

void ExpectSameEstimate(const orvsnp::CPairTallies& t) {
  const double plain = orvsnp::EstimateRsqPlain(t, false);
  const double fast = orvsnp::EstimateRsq(t, false);
  EXPECT_TRUE(SameBits(plain, fast)) << "tallies " << t.h11 << " " << t.h12 << " " << t.h21 << " "
                                     << t.h22 << " " << t.nDH << ": plain " << plain << ", fast "
                                     << fast;
}

TEST(ExactFastEM, MatchesThePlainEstimateOnBoundaryTallies) {
  for (const auto& t : emcases::BoundaryTallies()) ExpectSameEstimate(t);
}

// Tallies of every size from a handful to genome-wide panels, skewed and
// balanced, with and without unresolved double heterozygotes.
TEST(ExactFastEM, MatchesThePlainEstimateOnRandomTallies) {
  std::mt19937_64 random(20261221);
  std::uniform_real_distribution<double> exponent(0, 3.7);
  std::uniform_int_distribution<int> shape(0, 9);
  for (int i = 0; i < 2000000; ++i) {
    const double scale = std::pow(10.0, exponent(random));
    auto draw = [&](double share) {
      std::uniform_real_distribution<double> unit(0, 1);
      return static_cast<int>(scale * share * unit(random));
    };
    int h[4];
    for (int& tally : h) {
      switch (shape(random)) {
        case 0: tally = 0; break;
        case 1: tally = draw(0.01); break;
        default: tally = draw(1); break;
      }
    }
    const int nDH = shape(random) == 0 ? 0 : draw(shape(random) < 5 ? 0.05 : 0.5) + 1;
    ExpectSameEstimate(Tallies(h[0], h[1], h[2], h[3], nDH));
    if (HasFailure()) return;
  }
}

}  // namespace

namespace {

// Batches of every size, mixing degenerate, direct and EM tallies, so that
// lanes are refilled at every point of their neighbours' EMs.
TEST(BatchEM, MatchesThePlainEstimateForEveryTallySet) {
  std::mt19937_64 random(77);
  std::uniform_int_distribution<int> small(0, 40);
  std::uniform_int_distribution<int> large(0, 3000);
  std::uniform_int_distribution<int> kind(0, 5);
  for (int round = 0; round < 400; ++round) {
    const size_t count = static_cast<size_t>(round % 37 == 0 ? 0 : small(random) * (round % 5 + 1));
    std::vector<orvsnp::CPairTallies> batch(count);
    for (auto& t : batch) {
      auto draw = [&] { return kind(random) == 0 ? 0 : (kind(random) < 3 ? small(random) : large(random)); };
      t = Tallies(draw(), draw(), draw(), draw(), kind(random) == 0 ? 0 : draw());
    }
    std::vector<double> out(count, -1);
    orvsnp::EstimateRsqBatch(batch.data(), count, out.data());
    for (size_t i = 0; i < count; ++i) {
      const double plain = orvsnp::EstimateRsqPlain(batch[i], false);
      ASSERT_TRUE(SameBits(plain, out[i])) << "round " << round << " item " << i << ": plain "
                                           << plain << ", batch " << out[i];
    }
  }
}

}  // namespace

namespace {

// Tallies shaped like those of genome-wide panels of 2,000 samples (the
// passes near the stopping threshold are where the bounds are tested), in
// the batches the pair searches make, and the random tallies of the single
// estimate's test.
TEST(BatchEM, MatchesThePlainEstimateOnPanelSizedTallies) {
  std::mt19937_64 random(20261222);
  std::uniform_int_distribution<int> share(0, 1000);
  std::uniform_real_distribution<double> exponent(0, 3.7);
  std::uniform_int_distribution<int> shape(0, 9);
  std::vector<orvsnp::CPairTallies> batch(4096);
  for (int round = 0; round < 200; ++round) {
    for (auto& t : batch) {
      if (round % 2 == 0) {
        const int common = share(random) * 3;
        t = Tallies(common + 100, share(random) / 3, share(random) / 3, (3000 - common) / 2, share(random) / 4 + 1);
      } else {
        const double scale = std::pow(10.0, exponent(random));
        std::uniform_real_distribution<double> unit(0, 1);
        int h[4];
        for (int& tally : h) tally = shape(random) == 0 ? 0 : static_cast<int>(scale * unit(random));
        t = Tallies(h[0], h[1], h[2], h[3], static_cast<int>(scale * 0.3 * unit(random)) + 1);
      }
    }
    std::vector<double> out(batch.size(), -1);
    orvsnp::EstimateRsqBatch(batch.data(), batch.size(), out.data());
    for (size_t i = 0; i < batch.size(); ++i) {
      const double plain = orvsnp::EstimateRsqPlain(batch[i], false);
      ASSERT_TRUE(SameBits(plain, out[i])) << "round " << round << " item " << i << ": plain " << plain
                                           << ", batch " << out[i];
    }
  }
}

// The fused quotient is the correctly rounded one over its whole range:
// dividends of every binary exponent from 2^-990 up, at and beside powers of
// two, and chromosome counts of every size below 2^24, powers of two, their
// neighbours and products of small primes among them.
TEST(ExactFastEM, FusedQuotientIsTheCorrectlyRoundedQuotient) {
  std::mt19937_64 random(2026);
  std::uniform_int_distribution<int> exponent(-990, 40);
  std::uniform_int_distribution<int> countBits(0, 24);
  std::uniform_real_distribution<double> mantissa(1, 2);
  long mismatches = 0;
  for (int i = 0; i < 4000000; ++i) {
    double n = std::floor(std::ldexp(mantissa(random), countBits(random)) / 2);
    if (i % 7 == 0) n = std::ldexp(1.0, countBits(random) - 1) + (i % 3) - 1;
    if (i % 11 == 0) n = 3 * 5 * 7 * (1 + i % 5) * (i % 13 + 1);
    if (!(n >= 1 && n < orvsnp::em::FUSED_MAX_COUNT)) continue;
    double x = std::ldexp(mantissa(random), exponent(random));
    if (i % 5 == 0) x = std::nextafter(std::ldexp(1.0, exponent(random)), i % 2 ? 0.0 : 1e300);
    if (i % 17 == 0) x = std::floor(x) + 0.5 * (i % 4);
    const double fused = orvsnp::em::FusedQuotient(x, n, 1 / n);
    if (!SameBits(fused, x / n) && ++mismatches <= 5)
      ADD_FAILURE() << "x " << x << " n " << n << ": fused " << fused << ", divided " << x / n;
  }
  EXPECT_EQ(mismatches, 0);
}

// The bound of |ln q| from q's binary exponent holds over the whole range of
// the log-likelihood's arguments, at the powers of two and between them.
TEST(ExactFastEM, LogBoundFromTheExponentHoldsForEveryArgument) {
  std::mt19937_64 random(5);
  std::uniform_real_distribution<double> mantissa(1, 2);
  for (int e = -52; e <= 0; ++e) {
    const double power = std::ldexp(1.0, e);
    for (double q : {power, std::nextafter(power, 0.0), std::nextafter(2 * power, 0.0),
                     power * mantissa(random), power * mantissa(random)}) {
      if (q < std::ldexp(1.0, -52)) continue;
      EXPECT_GE(orvsnp::em::AbsLogBound(q), std::fabs(std::log(q))) << "q " << q;
      EXPECT_LE(orvsnp::em::AbsLogBound(q), orvsnp::em::MAX_ABS_LOG_ARGUMENT) << "q " << q;
    }
  }
}

}  // namespace

namespace {

// A share of the long check in bench/EmVerdictCheck.cpp: every kind of
// random and adversarial tallies, EMs at the pass limit and every divisor
// class among them, through the batch (every kernel the CPU has) and the
// single estimate.
TEST(BatchEM, MatchesThePlainEstimateOnAdversarialTallies) {
  std::mt19937_64 random(20261224);
  std::vector<orvsnp::CPairTallies> batch(4096);
  std::vector<double> out(batch.size());
  for (int round = 0; round < 50; ++round) {
    for (std::size_t i = 0; i < batch.size(); ++i) batch[i] = emcases::Draw(random, static_cast<int>(i % emcases::KIND_COUNT));
    for (orvsnp::KernelLevel level : orvsnp::KERNEL_LEVELS) {
      if (!orvsnp::CpuRunsLevel(level)) continue;
      orvsnp::EstimateRsqBatch(batch.data(), batch.size(), out.data(), level);
      for (std::size_t i = 0; i < batch.size(); ++i) {
        const orvsnp::CPairTallies& t = batch[i];
        const double plain = orvsnp::EstimateRsqPlain(t, false);
        ASSERT_TRUE(SameBits(plain, out[i]) && SameBits(plain, orvsnp::EstimateRsq(t, false)))
            << orvsnp::KernelLevelName(level) << " " << emcases::KindName(static_cast<int>(i % emcases::KIND_COUNT))
            << " tallies " << t.h11 << " " << t.h12 << " " << t.h21 << " " << t.h22 << " " << t.nDH;
      }
    }
  }
}

}  // namespace

namespace {

// The batch EM takes the kernel of the run's level (AVX-512, AVX2 with FMA,
// baseline: the CPU's, capped by TAGREACH_KERNELS), and the kernel list
// names the one taken.
TEST(BatchEM, KernelFollowsTheCpuAndTheKernelsSwitch) {
  const std::string expected = orvsnp::KernelLevelName(orvsnp::ChosenKernelLevel());
  EXPECT_EQ(orvsnp::BatchEmKernelName(), expected);
  EXPECT_NE(KernelNames().find("batch EM: " + expected), std::string::npos) << KernelNames();
}

}  // namespace
