// The best-tag comparison on panels built in memory: the choice of the best
// tag, the histogram, trio phasing of both copies, and what the call leaves
// behind (panels, random generator, number format of std::cout).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "SnpData/SnpData.h"

using namespace orvsnp;

namespace {

struct Person {
  std::string id, father, mother;
};

struct SnpRow {
  std::string id;
  double pos;
  std::vector<std::string> codes;  // one "12"-style genotype per person
};

// A panel of one family "F" holding the people in the given order (their
// genotype positions) and the SNPs, already in panel order.
CSnpPanel PanelOf(const std::vector<Person>& people, const std::vector<SnpRow>& snps) {
  CSnpPanel panel;
  for (size_t i = 0; i < people.size(); ++i) {
    const Person& p = people[i];
    panel.sample[SampleKey("F", p.id)] =
        CSampleData("F", p.id, p.father, p.mother, '1', '1', static_cast<int>(i));
  }
  for (const SnpRow& row : snps) {
    CSnpData snp(row.id, "NA", row.pos, static_cast<int>(row.codes.size()));
    for (size_t i = 0; i < row.codes.size(); ++i)
      snp.geno[i] = CGenotype(row.codes[i][0] - '0', row.codes[i][1] - '0');
    snp.SetAlleles();
    panel.snp.push_back(snp);
  }
  return panel;
}

const std::vector<Person> SIX = {{"S1", "0", "0"}, {"S2", "0", "0"}, {"S3", "0", "0"},
                                 {"S4", "0", "0"}, {"S5", "0", "0"}, {"S6", "0", "0"}};
const std::vector<std::string> BALANCED = {"11", "11", "11", "22", "22", "22"};
// r2 with BALANCED is exactly 0.5 (tallies 2, 4, 6, 0 over 12 chromosomes).
const std::vector<std::string> HALF_TAG = {"11", "11", "22", "22", "22", "22"};

opt2 OptionsWithWindow(double window) {
  opt2 options;
  options.window = window;
  return options;
}

// Runs the comparison with std::cout's format saved and restored, so that
// tests do not leak the fixed notation the call leaves behind.
int Compare(CSnpPanel& ref, CSnpPanel& test, const opt2& options, const std::vector<int>& positions,
            vPairDouble& histogram, std::vector<CSnpPair>* results) {
  const std::ios::fmtflags flags = std::cout.flags();
  const int count = ProcessLDBetweenPanels(ref, test, options, positions, histogram, results, "t");
  std::cout.flags(flags);
  return count;
}

TEST(BestTag, ListedReferenceSnpsGetTheirBestTagInListOrder) {
  CSnpPanel ref = PanelOf(SIX, {{"r1", 1000, BALANCED}, {"r2", 2000, BALANCED},
                                {"r3", 50000, BALANCED}});
  CSnpPanel test = PanelOf(SIX, {{"t1", 1100, HALF_TAG}, {"t2", 1900, BALANCED}});
  vPairDouble histogram;
  std::vector<CSnpPair> results = {CSnpPair("earlier", "", "", "", 0, 0, 0)};
  EXPECT_EQ(Compare(ref, test, OptionsWithWindow(500), {2, 0}, histogram, &results), 2);

  ASSERT_EQ(results.size(), 3u) << "records are appended";
  const CSnpPair& untagged = results[1];
  EXPECT_EQ(untagged.snpID1, "r3");
  EXPECT_EQ(untagged.seq1, "NA");
  EXPECT_EQ(untagged.pos1, 50000);
  EXPECT_EQ(untagged.snpID2, "");
  EXPECT_EQ(untagged.seq2, "");
  EXPECT_EQ(untagged.pos2, -1);
  EXPECT_EQ(untagged.r2, 0);
  const CSnpPair& tagged = results[2];
  EXPECT_EQ(tagged.snpID1, "r1");
  EXPECT_EQ(tagged.snpID2, "t1");
  EXPECT_EQ(tagged.seq2, "NA");
  EXPECT_EQ(tagged.pos2, 1100);
  EXPECT_EQ(tagged.r2, 0.5);
}

TEST(BestTag, AnEqualLaterCandidateDoesNotReplaceTheBest) {
  CSnpPanel ref = PanelOf(SIX, {{"r1", 1000, BALANCED}});
  CSnpPanel test = PanelOf(SIX, {{"a", 900, HALF_TAG}, {"b", 950, HALF_TAG}});
  vPairDouble histogram;
  std::vector<CSnpPair> results;
  Compare(ref, test, OptionsWithWindow(500), {0}, histogram, &results);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].snpID2, "a");
}

TEST(BestTag, HistogramBinsBestRsqByUpperEdgeAndEndsCumulative) {
  // Best r2 of 0.5 (r1) and 0 (r3, no candidate).
  CSnpPanel ref = PanelOf(SIX, {{"r1", 1000, BALANCED}, {"r3", 50000, BALANCED}});
  CSnpPanel test = PanelOf(SIX, {{"t1", 1100, HALF_TAG}});

  vPairDouble hundred;
  Compare(ref, test, OptionsWithWindow(500), {0, 1}, hundred, nullptr);
  ASSERT_EQ(hundred.size(), 100u) << "an empty histogram gets 100 bins";
  for (int k = 0; k < 100; ++k) {
    EXPECT_EQ(hundred[k].first, (k + 1) * (1.0 / 100)) << k;
    // 0 lands in bin 0 and 0.5 in bin 49, whose upper edge is 0.5.
    EXPECT_EQ(hundred[k].second, k < 49 ? 0.5 : 1.0) << k;
  }

  vPairDouble ten(10);
  Compare(ref, test, OptionsWithWindow(500), {0, 1}, ten, nullptr);
  ASSERT_EQ(ten.size(), 10u) << "a histogram passed in keeps its number of bins";
  for (int k = 0; k < 10; ++k) {
    EXPECT_EQ(ten[k].first, (k + 1) * 0.1) << k;
    EXPECT_EQ(ten[k].second, k < 4 ? 0.5 : 1.0) << k;
  }

  vPairDouble none;
  EXPECT_EQ(Compare(ref, test, OptionsWithWindow(500), {}, none, nullptr), 0);
  for (const auto& entry : none) EXPECT_TRUE(std::isnan(entry.second));
}

TEST(BestTag, BothCopiesArePhasedWithTheirOwnPanelsTrios) {
  // P1 and P2 are double heterozygotes. The child C shows, at each SNP, which
  // allele they passed on: once phased, they are in repulsion (r2 1/9);
  // unphased, the EM puts them in coupling with the direct counts (r2 near 1).
  const std::vector<Person> family = {{"P1", "0", "0"}, {"P2", "0", "0"}, {"C", "P1", "P2"},
                                      {"U1", "0", "0"}, {"U2", "0", "0"}, {"U3", "0", "0"},
                                      {"U4", "0", "0"}};
  CSnpPanel ref = PanelOf(family, {{"r", 1000, {"12", "12", "11", "11", "11", "22", "22"}}});
  CSnpPanel test = PanelOf(family, {{"t", 1100, {"12", "12", "22", "11", "11", "22", "22"}}});
  const CSnpData refBefore = ref.snp[0];
  const CSnpData testBefore = test.snp[0];

  vPairDouble histogram;
  std::vector<CSnpPair> results;
  Compare(ref, test, OptionsWithWindow(500), {0}, histogram, &results);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_NEAR(results[0].r2, 1.0 / 9, 1e-12);

  SampleIndexList unrelated;
  ref.GetUnrelatedSampleIndex(unrelated);
  EXPECT_GT(CalculateRS(refBefore, testBefore, unrelated), 0.9) << "unphased, the estimate differs";

  for (size_t i = 0; i < family.size(); ++i) {
    EXPECT_FALSE(ref.snp[0].geno[i].phased) << "the reference panel is not changed";
    EXPECT_FALSE(test.snp[0].geno[i].phased) << "the test panel is not changed";
    EXPECT_EQ(test.snp[0].geno[i].hap1, testBefore.geno[i].hap1);
  }
}

TEST(BestTag, ComparisonDrawsNothingAndLeavesCoutFixed) {
  CSnpPanel ref = PanelOf(SIX, {{"r1", 1000, BALANCED}});
  CSnpPanel test = PanelOf(SIX, {{"t1", 1100, HALF_TAG}, {"t2", 1200, BALANCED}});
  std::srand(7);
  const int firstDraw = std::rand();
  std::srand(7);

  const std::ios::fmtflags flags = std::cout.flags();
  std::cout.unsetf(std::ios::floatfield);
  vPairDouble histogram;
  ProcessLDBetweenPanels(ref, test, OptionsWithWindow(500), {0}, histogram, nullptr, "t");
  const std::ios::fmtflags after = std::cout.flags();
  std::cout.flags(flags);

  EXPECT_EQ(after & std::ios::floatfield, std::ios::fixed);
  EXPECT_EQ(std::rand(), firstDraw) << "degradation at rates of 1 draws no random number";
}

}  // namespace
