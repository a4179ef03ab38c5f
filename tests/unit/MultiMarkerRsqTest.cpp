// r2 of one, two and three phased predictor SNPs against a target SNP.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SnpData/SnpData.h"
#include "tagreach/multimarker/MultiMarkerRsq.h"
#include "tagreach/TagReach.h"

namespace {

using orvsnp::HaplotypeData;

// A SNP from its alleles chromosome by chromosome: characters 2s and 2s+1
// are the two chromosomes of sample s ('0' is missing). Alleles are set.
HaplotypeData Snp(const std::string& chromosomes) {
  HaplotypeData record;
  record.haps.resize(chromosomes.size() / 2);
  for (size_t s = 0; s < record.haps.size(); ++s)
    record.SetHaplo(static_cast<unsigned int>(s), chromosomes[2 * s], chromosomes[2 * s + 1]);
  record.SetAlleles();
  return record;
}

TEST(MultiMarkerRsq, FromCountsFollowsTheFormulaAndGivesZeroForZeroOverZero) {
  const struct {
    int c11, c12, c21, c22;
    double rsq;
    const char* reason;
  } cases[] = {
      {10, 0, 0, 10, 1.0, "perfect association"},
      {0, 6, 2, 0, 1.0, "perfect opposition"},
      {3, 1, 1, 3, 0.25, "D = 1/8 over marginals of 1/2"},
      {2, 1, 1, 0, 1.0 / 9, "D = -1/16 over 3/4 * 1/4 * 3/4 * 1/4"},
      {4, 4, 4, 4, 0.0, "independent"},
      {5, 3, 0, 0, 0.0, "first marker monomorphic: 0/0"},
      {5, 0, 3, 0, 0.0, "second marker monomorphic: 0/0"},
      {0, 0, 0, 0, 0.0, "no chromosome: 0/0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    EXPECT_DOUBLE_EQ(RsqFromHaplotypeCounts(c.c11, c.c12, c.c21, c.c22), c.rsq);
  }
}

TEST(MultiMarkerRsq, SinglePredictorCases) {
  const struct {
    const char* target;
    const char* predictor;
    double rsq;
    const char* reason;
  } cases[] = {
      {"AACCAC", "AACCAC", 1.0, "identical polymorphic SNPs"},
      {"AAAACCCC", "GGGTGTTT", 0.25, "counts 3,1,1,3"},
      // The target's first allele A always comes with the predictor's second
      // allele T, which is the minor one only because of the last sample,
      // whose target alleles are missing.
      {"ACAC00", "TGTGGG", 1.0, "perfect opposition"},
      {"AACCAC", "GGGGGG", 0.0, "monomorphic predictor"},
      {"AAAAAA", "GGTTGT", 0.0, "monomorphic target"},
      // Samples 3 and 4 have one missing allele: counted they would spoil the
      // perfect association of samples 1 and 2.
      {"ACCAA0CC", "GTTGTT0G", 1.0, "a sample missing one allele is left out whole"},
      {"A0C00A", "G00T0G", 0.0, "no usable sample"},
      {"", "", 0.0, "no sample at all"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    EXPECT_DOUBLE_EQ(CalculateRS(Snp(c.target), Snp(c.predictor)), c.rsq);
    EXPECT_DOUBLE_EQ(CalculateRS(Snp(c.predictor), Snp(c.target)), c.rsq);
  }
}

// Six chromosomes; the target's X marks exactly those carrying A at m1 and G
// at m2. Each predictor alone reaches 1/2.
const char* const PAIR_M1 = "AACCAC";
const char* const PAIR_M2 = "GTGTGT";
const char* const PAIR_TARGET = "XYYYXY";

TEST(MultiMarkerRsq, TwoPredictorHaplotypeReachesOneWhereNeitherPredictorDoes) {
  const HaplotypeData target = Snp(PAIR_TARGET), m1 = Snp(PAIR_M1), m2 = Snp(PAIR_M2);
  EXPECT_DOUBLE_EQ(CalculateRS(target, m1), 0.5);
  EXPECT_DOUBLE_EQ(CalculateRS(target, m2), 0.5);
  EXPECT_DOUBLE_EQ(TwoMarkerRsq(target, m1, m2), 1.0);
  EXPECT_DOUBLE_EQ(TwoMarkerRsq(target, m2, m1), 1.0);
}

TEST(MultiMarkerRsq, TwoPredictorEdgeCases) {
  // A monomorphic second predictor adds nothing: the single r2 of m1 is left.
  EXPECT_DOUBLE_EQ(TwoMarkerRsq(Snp(PAIR_TARGET), Snp(PAIR_M1), Snp("GGGGGG")), 0.5);
  // The third sample misses an allele at one predictor on the chromosome
  // that carries X: were it counted, that chromosome would lack the
  // haplotype; it is left out whole and the haplotype still matches.
  EXPECT_DOUBLE_EQ(TwoMarkerRsq(Snp(PAIR_TARGET), Snp(PAIR_M1), Snp("GTGT0T")), 1.0);
  EXPECT_DOUBLE_EQ(ThreeMarkerRsq(Snp(PAIR_TARGET), Snp(PAIR_M1), Snp(PAIR_M2), Snp("GGGG0G")), 1.0);
  EXPECT_DOUBLE_EQ(TwoMarkerRsq(Snp(""), Snp(""), Snp("")), 0.0);
  EXPECT_DOUBLE_EQ(ThreeMarkerRsq(Snp(""), Snp(""), Snp(""), Snp("")), 0.0);
  EXPECT_DOUBLE_EQ(TwoMarkerRsq(Snp("XXXXXX"), Snp(PAIR_M1), Snp(PAIR_M2)), 0.0);
}

TEST(MultiMarkerRsq, ThreePredictorHaplotypeReachesOneWhereNoPairDoes) {
  // All eight combinations of the three predictors, one chromosome each; the
  // target's X marks the one carrying A, G, A.
  const HaplotypeData m1 = Snp("AAAACCCC"), m2 = Snp("GGTTGGTT"), m3 = Snp("ACACACAC");
  const HaplotypeData target = Snp("XYYYYYYY");
  EXPECT_DOUBLE_EQ(CalculateRS(target, m1), 1.0 / 7);
  EXPECT_DOUBLE_EQ(TwoMarkerRsq(target, m1, m2), 3.0 / 7);
  EXPECT_DOUBLE_EQ(TwoMarkerRsq(target, m2, m3), 3.0 / 7);
  EXPECT_DOUBLE_EQ(ThreeMarkerRsq(target, m1, m2, m3), 1.0);
  EXPECT_DOUBLE_EQ(ThreeMarkerRsq(target, m3, m1, m2), 1.0);
}

TEST(MultiMarkerRsq, RecordsOfDifferentSampleCountsFail) {
  EXPECT_THROW(CalculateRS(Snp("ACAC"), Snp("AC")), orvsnp::CFailure);
  EXPECT_THROW(TwoMarkerRsq(Snp("ACAC"), Snp("ACAC"), Snp("AC")), orvsnp::CFailure);
}

}  // namespace
