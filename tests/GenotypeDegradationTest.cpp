// Genotype degradation: which genotypes change, into what, and the exact
// sequence of draws taken from rand(). The generator is seeded here only, so
// that each test can replay the same draws itself and compare.
#include <gtest/gtest.h>

#include "TestSupport.h"

#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "SnpData/SnpData.h"

using namespace orvsnp;

namespace {

const unsigned SEED = 20240611;

typedef std::vector<std::pair<int, int> > Codes;

CSnpData SnpWith(int allele1, int allele2, const Codes& codes) {
  CSnpData snp("rs1", "NA", 100, static_cast<int>(codes.size()));
  snp.allele1 = static_cast<char>(allele1);
  snp.allele2 = static_cast<char>(allele2);
  snp.maf = 0.25;
  for (size_t i = 0; i < codes.size(); ++i)
    snp.geno[i] = CGenotype(static_cast<char>(codes[i].first), static_cast<char>(codes[i].second));
  return snp;
}

Codes CodesOf(const CSnpData& snp) {
  Codes codes;
  for (const CGenotype& g : snp.geno) codes.push_back({g.hap1, g.hap2});
  return codes;
}

// The draws rand() gives after srand(SEED), replayed one at a time.
class Replay {
 public:
  Replay() { std::srand(SEED); }
  int Next() {
    ++taken_;
    return std::rand();
  }
  double Uniform() { return static_cast<double>(Next()) / RAND_MAX; }
  int Die() { return 1 + Next() % 4; }
  int Coin() { return Next() % 2; }
  int Taken() const { return taken_; }

 private:
  int taken_ = 0;
};

// Runs action after srand(SEED) and returns how many values it drew, found
// by matching the next value of rand() against the replayed sequence.
int DrawsTakenBy(const std::function<void()>& action) {
  std::vector<int> sequence;
  std::srand(SEED);
  for (int i = 0; i < 200; ++i) sequence.push_back(std::rand());
  std::srand(SEED);
  action();
  const int next = std::rand();
  for (size_t i = 0; i < sequence.size(); ++i)
    if (sequence[i] == next) return static_cast<int>(i);
  return -1;
}

const Codes MIXED = {{1, 1}, {1, 2}, {0, 0}, {2, 2}, {2, 1}, {1, 0}};

TEST(RandomDraws, DieAndCoinReduceRandModuloFourAndTwo) {
  Replay replay;
  std::vector<int> expected;
  for (int i = 0; i < 20; ++i) expected.push_back(i % 2 == 0 ? replay.Die() : replay.Coin());
  std::srand(SEED);
  for (int i = 0; i < 20; ++i) {
    const int drawn = i % 2 == 0 ? RollDie() : FlipCoin();
    EXPECT_EQ(drawn, expected[i]) << "draw " << i;
  }
}

TEST(GenotypeDegradation, RatesMeaningNoChangeDrawNothing) {
  const double justBelowOne = 0.9999999999999999;  // 1 - 2^-53, above ALMOST_ONE
  struct Case {
    const char* what;
    std::function<void(CSnpData&)> apply;
  } cases[] = {
      {"ApplyErrorRate(1, 1)", [](CSnpData& s) { s.ApplyErrorRate(1.0, 1.0); }},
      {"ApplyErrorRate(1)", [](CSnpData& s) { s.ApplyErrorRate(1.0); }},
      {"ApplyErrorRate(1, 1, 0)", [](CSnpData& s) { s.ApplyErrorRate(1.0, 1.0, 0.0); }},
      {"ApplyErrorRate just below 1", [&](CSnpData& s) { s.ApplyErrorRate(justBelowOne, justBelowOne); }},
      {"ApplyCallRate(1)", [](CSnpData& s) { s.ApplyCallRate(1.0); }},
      {"ApplyCallRate(ALMOST_ONE)", [](CSnpData& s) { s.ApplyCallRate(ALMOST_ONE); }},
      {"ApplyCallRateHet(1)", [](CSnpData& s) { s.ApplyCallRateHet(1.0); }},
      {"ApplyCallRateHom(1)", [](CSnpData& s) { s.ApplyCallRateHom(1.0); }},
  };
  for (const Case& c : cases) {
    CSnpData snp = SnpWith(1, 2, MIXED);
    EXPECT_EQ(DrawsTakenBy([&] { c.apply(snp); }), 0) << c.what;
    EXPECT_EQ(CodesOf(snp), MIXED) << c.what;
  }
  // One rate below 1 is enough for errors to be drawn.
  CSnpData snp = SnpWith(1, 2, MIXED);
  EXPECT_GT(DrawsTakenBy([&] { snp.ApplyErrorRate(1.0, 0.5); }), 0);
}

TEST(GenotypeDegradation, ZeroErrorRatesChangeNothingButStillDraw) {
  // The coin, then one value per called genotype (five of the six); dice only
  // where an allele label is missing.
  CSnpData snp = SnpWith(1, 2, MIXED);
  EXPECT_EQ(DrawsTakenBy([&] { snp.ApplyErrorRate(0.0, 0.0); }), 1 + 5);
  EXPECT_EQ(CodesOf(snp), MIXED);

  CSnpData monomorphic = SnpWith(2, NUCLEOTIDE_N, {{2, 2}, {2, 2}});
  Replay replay;
  int rolls = 1;
  while (replay.Die() == 2) ++rolls;
  EXPECT_EQ(DrawsTakenBy([&] { monomorphic.ApplyErrorRate(0.0, 0.0); }), rolls + 1 + 2);
}

TEST(GenotypeDegradation, HomozygoteErrorsAlwaysGiveAlleleOneThenAlleleTwo) {
  CSnpData snp = SnpWith(3, 1, {{1, 1}, {3, 3}, {1, 3}, {0, 0}, {2, 2}, {3, 1}});
  snp.geno[1].phased = true;
  std::srand(SEED);
  snp.ApplyErrorRate(1.0, 0.0);
  EXPECT_EQ(CodesOf(snp), (Codes{{3, 1}, {3, 1}, {1, 3}, {0, 0}, {3, 1}, {3, 1}}));
  EXPECT_TRUE(snp.geno[1].phased) << "the phased flag is never touched";
  EXPECT_FALSE(snp.geno[0].phased);
  EXPECT_EQ(snp.allele1, 3) << "alleles are not recomputed";
  EXPECT_EQ(snp.allele2, 1);
  EXPECT_EQ(snp.maf, 0.25);
}

TEST(GenotypeDegradation, MissingAlleleLabelsAreRolledOnTheDie) {
  {
    // Monomorphic: A is allele1, B the first roll that differs from it.
    Replay replay;
    int b = replay.Die();
    while (b == 2) b = replay.Die();
    CSnpData snp = SnpWith(2, NUCLEOTIDE_N, {{2, 2}});
    std::srand(SEED);
    snp.ApplyErrorRate(1.0, 0.0);
    EXPECT_EQ(CodesOf(snp), (Codes{{2, b}}));
  }
  {
    // No called allele: A is the first roll, B the first later roll that
    // differs from A.
    Replay replay;
    const int a = replay.Die();
    int b = replay.Die();
    while (b == a) b = replay.Die();
    CSnpData snp = SnpWith(NUCLEOTIDE_N, NUCLEOTIDE_N, {{4, 4}, {0, 0}});
    std::srand(SEED);
    snp.ApplyErrorRate(1.0, 0.0);
    EXPECT_EQ(CodesOf(snp), (Codes{{a, b}, {0, 0}}));
  }
  {
    // allele1 missing but allele2 known: A is the first roll other than
    // allele2, and B is allele2.
    Replay replay;
    int a = replay.Die();
    while (a == 4) a = replay.Die();
    CSnpData snp = SnpWith(NUCLEOTIDE_N, 4, {{4, 4}});
    std::srand(SEED);
    snp.ApplyErrorRate(1.0, 0.0);
    EXPECT_EQ(CodesOf(snp), (Codes{{a, 4}}));
  }
}

TEST(GenotypeDegradation, HeterozygoteErrorsFollowTheCoinAndTheBias) {
  // Half calls count as heterozygotes; homozygotes stay with p_hom_err 0.
  const Codes hets = {{1, 2}, {2, 1}, {1, 1}, {0, 2}};
  Replay replay;
  const int coin = replay.Coin();
  const int x = coin == 1 ? 1 : 2;
  const int y = coin == 1 ? 2 : 1;

  CSnpData towardsX = SnpWith(1, 2, hets);
  std::srand(SEED);
  towardsX.ApplyErrorRate(0.0, 1.0, 1.0);
  EXPECT_EQ(CodesOf(towardsX), (Codes{{x, x}, {x, x}, {1, 1}, {x, x}}));

  // v <= 0 holds only for a draw of exactly 0, so bias 0 gives Y.
  CSnpData towardsY = SnpWith(1, 2, hets);
  std::srand(SEED);
  towardsY.ApplyErrorRate(0.0, 1.0, 0.0);
  EXPECT_EQ(CodesOf(towardsY), (Codes{{y, y}, {y, y}, {1, 1}, {y, y}}));

  // Coin, then per genotype u (and v for each changed heterozygote).
  CSnpData counted = SnpWith(1, 2, hets);
  EXPECT_EQ(DrawsTakenBy([&] { counted.ApplyErrorRate(0.0, 1.0, 1.0); }), 1 + (2 + 2 + 1 + 2));
}

TEST(GenotypeDegradation, ErrorDrawsMatchAReplayOfRand) {
  const double pHom = 0.4, pHet = 0.6, bias = 0.3;
  const Codes input = {{1, 1}, {1, 2}, {0, 0}, {2, 2}, {2, 1}, {1, 0}, {2, 2}, {1, 2}, {1, 1}, {2, 1}};

  Replay replay;
  const bool xIsA = replay.Coin() == 1;
  const int x = xIsA ? 1 : 2, y = xIsA ? 2 : 1;
  Codes expected;
  for (const auto& g : input) {
    if (g.first == g.second && g.first == 0) {
      expected.push_back(g);
    } else if (g.first == g.second) {
      expected.push_back(pHom > replay.Uniform() ? std::make_pair(1, 2) : g);
    } else if (pHet > replay.Uniform()) {
      const int allele = replay.Uniform() <= bias ? x : y;
      expected.push_back({allele, allele});
    } else {
      expected.push_back(g);
    }
  }

  CSnpData snp = SnpWith(1, 2, input);
  EXPECT_EQ(DrawsTakenBy([&] { snp.ApplyErrorRate(pHom, pHet, bias); }), replay.Taken());
  EXPECT_EQ(CodesOf(snp), expected);
  EXPECT_NE(expected, input) << "the seed should change at least one genotype";
}

TEST(GenotypeDegradation, CallRatesDrawOncePerGenotype) {
  const Codes input = {{1, 2}, {1, 1}, {0, 0}, {2, 2}, {2, 1}, {1, 0}, {2, 2}, {1, 2}};
  struct Case {
    const char* what;
    std::function<void(CSnpData&, double)> apply;
    std::function<bool(const std::pair<int, int>&)> canBeLost;
  } cases[] = {
      {"ApplyCallRate", [](CSnpData& s, double p) { s.ApplyCallRate(p); },
       [](const std::pair<int, int>&) { return true; }},
      {"ApplyCallRateHet", [](CSnpData& s, double p) { s.ApplyCallRateHet(p); },
       [](const std::pair<int, int>& g) { return g.first != g.second; }},
      {"ApplyCallRateHom", [](CSnpData& s, double p) { s.ApplyCallRateHom(p); },
       [](const std::pair<int, int>& g) { return g.first == g.second; }},
  };
  for (const Case& c : cases) {
    for (const double p : {0.0, 0.5}) {
      Replay replay;
      Codes expected;
      for (const auto& g : input) {
        const double u = replay.Uniform();
        expected.push_back(u > p && c.canBeLost(g) ? std::make_pair(0, 0) : g);
      }
      CSnpData snp = SnpWith(1, 2, input);
      EXPECT_EQ(DrawsTakenBy([&] { c.apply(snp, p); }), static_cast<int>(input.size()))
          << c.what << " " << p;
      EXPECT_EQ(CodesOf(snp), expected) << c.what << " " << p;
    }
  }
  // The plain case from the other side: heterozygous calls only.
  CSnpData snp = SnpWith(1, 2, {{1, 2}, {1, 1}, {0, 0}});
  std::srand(SEED);
  snp.ApplyCallRateHet(0.0);
  EXPECT_EQ(CodesOf(snp), (Codes{{0, 0}, {1, 1}, {0, 0}}));
}

TEST(GenotypeDegradation, RatesOutsideZeroToOneFailBeforeAnything) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    std::function<void(CSnpData&)> apply;
    const char* message;
  } cases[] = {
      {[](CSnpData& s) { s.ApplyErrorRate(1.5, 0.0, 0.0); }, "p_hom_err<=1 && p_hom_err>=0"},
      {[&](CSnpData& s) { s.ApplyErrorRate(nan, 0.0, 0.0); }, "p_hom_err<=1 && p_hom_err>=0"},
      {[](CSnpData& s) { s.ApplyErrorRate(2.0, 2.0, 2.0); }, "p_hom_err<=1 && p_hom_err>=0"},
      {[](CSnpData& s) { s.ApplyErrorRate(0.0, -0.1, 0.0); }, "p_het_err<=1 && p_het_err>=0"},
      {[](CSnpData& s) { s.ApplyErrorRate(0.0, 1.1); }, "p_het_err<=1 && p_het_err>=0"},
      {[&](CSnpData& s) { s.ApplyErrorRate(0.0, 0.0, nan); }, "allele_bias<=1 && allele_bias>=0"},
      {[](CSnpData& s) { s.ApplyErrorRate(1.0, 1.0, -1.0); }, "allele_bias<=1 && allele_bias>=0"},
      {[](CSnpData& s) { s.ApplyErrorRate(-0.5); }, "p_hom_err<=1 && p_hom_err>=0"},
      {[](CSnpData& s) { s.ApplyCallRate(1.5); }, "p<=1.0 && p>=0.0"},
      {[](CSnpData& s) { s.ApplyCallRateHet(-0.1); }, "p<=1.0 && p>=0.0"},
      {[&](CSnpData& s) { s.ApplyCallRateHom(nan); }, "p<=1.0 && p>=0.0"},
  };
  for (const Case& c : cases) {
    CSnpData snp = SnpWith(1, 2, MIXED);
    std::string message;
    EXPECT_EQ(DrawsTakenBy([&] { message = FailureOf([&] { c.apply(snp); }); }), 0) << c.message;
    EXPECT_EQ(message, c.message);
    EXPECT_EQ(CodesOf(snp), MIXED) << c.message;
  }
}

TEST(GenotypeDegradation, AlleleCodesAboveFourFailWhenWritten) {
  // A bad allele1 fails on hap1 of the first homozygote changed.
  CSnpData badA = SnpWith(5, 1, {{1, 2}, {1, 1}});
  std::srand(SEED);
  EXPECT_EQ(FailureOf([&] { badA.ApplyErrorRate(1.0, 0.0); }), "Invalid haplotype specified for hap1");
  EXPECT_EQ(CodesOf(badA), (Codes{{1, 2}, {1, 1}}));

  // A bad allele2 fails on hap2, after hap1 of that genotype was written.
  CSnpData badB = SnpWith(1, 7, {{2, 2}, {1, 1}});
  std::srand(SEED);
  EXPECT_EQ(FailureOf([&] { badB.ApplyErrorRate(1.0, 0.0); }), "Invalid haplotype specified for hap2");
  EXPECT_EQ(CodesOf(badB), (Codes{{1, 2}, {1, 1}}));
}

}  // namespace
