// The EM's fast stopping test against the plain one: the same r2, bit for
// bit, on boundary tallies and on many random ones.
#include <gtest/gtest.h>

#include <cmath>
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
  const std::vector<orvsnp::CPairTallies> cases = {
      Tallies(0, 0, 0, 0, 0),      Tallies(0, 0, 0, 0, 1),      Tallies(0, 0, 0, 0, 2000),
      Tallies(6, 0, 0, 6, 4),      Tallies(5, 4, 4, 3, 7),      Tallies(27, 14, 6, 1, 14),
      Tallies(12, 0, 60, 14, 6),   Tallies(1, 3, 4, 0, 0),      Tallies(4000, 0, 0, 0, 1),
      Tallies(0, 4000, 0, 0, 1),   Tallies(1, 1, 1, 1, 1),      Tallies(1000, 1000, 1000, 1000, 1000),
      Tallies(3999, 1, 0, 0, 1),   Tallies(0, 0, 0, 1, 1999),   Tallies(2, 0, 0, 0, 3),
      Tallies(100000, 3, 7, 100000, 50000),
  };
  for (const auto& t : cases) ExpectSameEstimate(t);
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
// class among them, through the batch and the single estimate.
TEST(BatchEM, MatchesThePlainEstimateOnAdversarialTallies) {
  std::mt19937_64 random(20261224);
  std::vector<orvsnp::CPairTallies> batch(4096);
  std::vector<double> out(batch.size());
  for (int round = 0; round < 50; ++round) {
    for (std::size_t i = 0; i < batch.size(); ++i) batch[i] = emcases::Draw(random, static_cast<int>(i % emcases::KIND_COUNT));
    orvsnp::EstimateRsqBatch(batch.data(), batch.size(), out.data());
    for (std::size_t i = 0; i < batch.size(); ++i) {
      const orvsnp::CPairTallies& t = batch[i];
      const double plain = orvsnp::EstimateRsqPlain(t, false);
      ASSERT_TRUE(SameBits(plain, out[i]) && SameBits(plain, orvsnp::EstimateRsq(t, false)))
          << emcases::KindName(static_cast<int>(i % emcases::KIND_COUNT)) << " tallies " << t.h11 << " " << t.h12
          << " " << t.h21 << " " << t.h22 << " " << t.nDH;
    }
  }
}

}  // namespace

namespace {

// The batch EM takes the AVX2 kernel where the CPU runs the avx2 level (and
// at avx512, which has no kernel of its own yet), unless TAGREACH_KERNELS
// caps the level at baseline, and the kernel list names the one taken.
TEST(BatchEM, KernelFollowsTheCpuAndTheBaselineSwitch) {
  const std::string expected =
      orvsnp::ChosenKernelLevel() == orvsnp::KernelLevel::Baseline ? "baseline" : "avx2";
  EXPECT_EQ(orvsnp::BatchEmKernelName(), expected);
  EXPECT_NE(KernelNames().find("batch EM: " + expected), std::string::npos) << KernelNames();
}

}  // namespace
