// Genotype degradation: which genotypes change, into what, how many values
// each operation draws from rand() and in what order (dice and coins are
// taken from RollDie and FlipCoin after the same seed), and on large SNPs that
// each rate changes its share of the genotypes.
#include <gtest/gtest.h>

#include "TestSupport.h"

#include <cmath>
#include <cstdlib>
#include <cstddef>
#include <functional>
#include <limits>
#include <random>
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

// Runs action after srand(SEED) and returns how many values it drew, found
// by matching the next value of rand() against the sequence after the seed.
int DrawsTakenBy(const std::function<void()>& action) {
  std::vector<int> sequence;
  std::srand(SEED);
  for (int i = 0; i < 100000; ++i) sequence.push_back(std::rand());
  std::srand(SEED);
  action();
  const int next = std::rand();
  for (size_t i = 0; i < sequence.size(); ++i)
    if (sequence[i] == next) return static_cast<int>(i);
  return -1;
}

const Codes MIXED = {{1, 1}, {1, 2}, {0, 0}, {2, 2}, {2, 1}, {1, 0}};

// The first die roll after srand(SEED) that differs from code, and how many
// rolls it took.
int FirstRollOtherThan(int code, int& rolls) {
  int roll = RollDie();
  for (rolls = 1; roll == code; ++rolls) roll = RollDie();
  return roll;
}

// A SNP labelled 1 and 2 with count genotypes drawn from a generator of its
// own: no-calls, homozygotes of both codes, heterozygotes both ways round.
CSnpData LargeSnp(int count) {
  std::mt19937 random(7);
  const Codes kinds = {{0, 0}, {1, 1}, {2, 2}, {1, 2}, {2, 1}};
  Codes codes;
  for (int i = 0; i < count; ++i) codes.push_back(kinds[random() % kinds.size()]);
  return SnpWith(1, 2, codes);
}

bool IsNoCall(const std::pair<int, int>& g) { return g.first == 0 && g.second == 0; }


TEST(RandomDraws, DieAndCoinTakeOneDrawEachAndShowEveryFaceEvenly) {
  EXPECT_EQ(DrawsTakenBy([] { RollDie(); }), 1);
  EXPECT_EQ(DrawsTakenBy([] { FlipCoin(); }), 1);
  // Both read the low bits of the one draw: the die's parity is the coin.
  for (unsigned seed = 1; seed <= 50; ++seed) {
    std::srand(seed);
    const int die = RollDie();
    std::srand(seed);
    EXPECT_EQ((die - 1) % 2, FlipCoin()) << "seed " << seed;
  }
  const int draws = 40000;
  int faces[5] = {}, heads = 0;
  std::srand(SEED);
  for (int i = 0; i < draws; ++i) {
    const int die = RollDie();
    ASSERT_GE(die, 1);
    ASSERT_LE(die, 4);
    ++faces[die];
    const int coin = FlipCoin();
    ASSERT_TRUE(coin == 0 || coin == 1);
    heads += coin;
  }
  for (int face = 1; face <= 4; ++face) EXPECT_NEAR(faces[face] / double(draws), 0.25, 0.02) << face;
  EXPECT_NEAR(heads / double(draws), 0.5, 0.02);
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

  // Monomorphic: the die until it differs from allele1, the coin, then one
  // value per genotype.
  CSnpData monomorphic = SnpWith(2, NUCLEOTIDE_N, {{2, 2}, {2, 2}});
  int rolls = 0;
  std::srand(SEED);
  FirstRollOtherThan(2, rolls);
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
  int rolls = 0;
  {
    // Monomorphic: A is allele1, B the first roll that differs from it.
    std::srand(SEED);
    const int b = FirstRollOtherThan(2, rolls);
    CSnpData snp = SnpWith(2, NUCLEOTIDE_N, {{2, 2}});
    std::srand(SEED);
    snp.ApplyErrorRate(1.0, 0.0);
    EXPECT_EQ(CodesOf(snp), (Codes{{2, b}}));
  }
  {
    // No called allele: A is the first roll, B the first later roll that
    // differs from A.
    std::srand(SEED);
    const int a = RollDie();
    const int b = FirstRollOtherThan(a, rolls);
    CSnpData snp = SnpWith(NUCLEOTIDE_N, NUCLEOTIDE_N, {{4, 4}, {0, 0}});
    std::srand(SEED);
    snp.ApplyErrorRate(1.0, 0.0);
    EXPECT_EQ(CodesOf(snp), (Codes{{a, b}, {0, 0}}));
  }
  {
    // allele1 missing but allele2 known: A is the first roll other than
    // allele2, and B is allele2.
    std::srand(SEED);
    const int a = FirstRollOtherThan(4, rolls);
    CSnpData snp = SnpWith(NUCLEOTIDE_N, 4, {{4, 4}});
    std::srand(SEED);
    snp.ApplyErrorRate(1.0, 0.0);
    EXPECT_EQ(CodesOf(snp), (Codes{{a, 4}}));
  }
}

TEST(GenotypeDegradation, HeterozygoteErrorsFollowTheCoinAndTheBias) {
  // Half calls count as heterozygotes; homozygotes stay with p_hom_err 0.
  const Codes hets = {{1, 2}, {2, 1}, {1, 1}, {0, 2}};
  std::srand(SEED);
  const int coin = FlipCoin();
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

// On 20,000 genotypes: each rate changes about its share of the genotypes
// it applies to, into what it should; the draws are the coin, one per called
// genotype and one more per changed heterozygote.
TEST(GenotypeDegradation, ErrorRatesChangeTheirShareOfGenotypes) {
  const double pHom = 0.4, pHet = 0.6, bias = 0.3;
  const CSnpData input = LargeSnp(20000);
  // One coin per call decides X: bias 1 sends every changed heterozygote to
  // (X, X), bias 0 to (Y, Y).
  CSnpData allX = input, allY = input;
  std::srand(SEED);
  allX.ApplyErrorRate(0.0, 1.0, 1.0);
  std::srand(SEED);
  allY.ApplyErrorRate(0.0, 1.0, 0.0);
  const Codes before = CodesOf(input);
  std::size_t firstHet = 0;
  while (before[firstHet].first == before[firstHet].second) ++firstHet;
  const int x = allX.geno[firstHet].hap1;
  const int y = 3 - x;
  ASSERT_TRUE(x == 1 || x == 2);

  CSnpData snp = input;
  const int draws = DrawsTakenBy([&] { snp.ApplyErrorRate(pHom, pHet, bias); });
  const Codes after = CodesOf(snp), towardsX = CodesOf(allX), towardsY = CodesOf(allY);
  int homs = 0, homsChanged = 0, hets = 0, hetsChanged = 0, toX = 0, called = 0;
  for (std::size_t i = 0; i < before.size(); ++i) {
    const auto& g = before[i];
    const auto& now = after[i];
    const bool het = g.first != g.second;
    EXPECT_EQ(towardsX[i], het ? std::make_pair(x, x) : g) << i;
    EXPECT_EQ(towardsY[i], het ? std::make_pair(y, y) : g) << i;
    if (IsNoCall(g)) {
      EXPECT_EQ(now, g) << "a no-call stays, genotype " << i;
      continue;
    }
    ++called;
    if (g.first == g.second) {
      ++homs;
      if (now != g) {
        EXPECT_EQ(now, std::make_pair(1, 2)) << "a changed homozygote is (A, B), genotype " << i;
        ++homsChanged;
      }
    } else {
      ++hets;
      if (now != g) {
        EXPECT_TRUE(now == std::make_pair(x, x) || now == std::make_pair(y, y)) << i;
        ++hetsChanged;
        toX += now.first == x;
      }
    }
  }
  EXPECT_NEAR(homsChanged / double(homs), pHom, 0.03);
  EXPECT_NEAR(hetsChanged / double(hets), pHet, 0.03);
  EXPECT_NEAR(toX / double(hetsChanged), bias, 0.03);
  EXPECT_EQ(draws, 1 + called + hetsChanged);
}

// On 20,000 genotypes: each call rate keeps about its share of the genotypes
// it applies to and never touches the others; one value is drawn per
// genotype whatever its codes.
TEST(GenotypeDegradation, CallRatesKeepTheirShareAndDrawOncePerGenotype) {
  const CSnpData input = LargeSnp(20000);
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
    for (const double p : {0.0, 0.7}) {
      CSnpData snp = input;
      EXPECT_EQ(DrawsTakenBy([&] { c.apply(snp, p); }), static_cast<int>(input.geno.size()))
          << c.what << " " << p;
      const Codes before = CodesOf(input), after = CodesOf(snp);
      int eligible = 0, kept = 0;
      for (std::size_t i = 0; i < before.size(); ++i) {
        if (!c.canBeLost(before[i]) || IsNoCall(before[i])) {
          EXPECT_EQ(after[i], before[i]) << c.what << " " << p << ", genotype " << i;
          continue;
        }
        ++eligible;
        if (after[i] == before[i]) ++kept;
        else EXPECT_TRUE(IsNoCall(after[i])) << c.what << " " << p << ", genotype " << i;
      }
      EXPECT_NEAR(kept / double(eligible), p, 0.02) << c.what << " " << p;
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
