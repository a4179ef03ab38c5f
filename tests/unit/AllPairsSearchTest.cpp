// The all-pairs search over hand-built panels: which pairs are compared and
// in what order, the same-locus switches, the samples used, the printed
// lines and the failure for a panel 2 with too few genotypes.
#include <gtest/gtest.h>

#include "TestSupport.h"

#include <algorithm>
#include <functional>
#include <iomanip>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "SnpData/search/AllPairsSearch.h"
#include "SnpData/SnpData.h"

namespace {

using orvsnp::CSnpData;
using orvsnp::CSnpPair;
using orvsnp::CSnpPanel;

struct SnpRow {
  // Ids may repeat within a panel; the test with twins named "a" relies on that, with only seq
  // telling them apart.
  std::string id;
  double pos;
  // Entry j belongs to the sample whose index is j, so a row shorter than the sample count has no
  // genotype for the last samples.
  std::vector<std::pair<int, int>> genotypes;  // one per sample
  std::string seq = "NA";
};

// Samples i0, i1, ... of family F, without parents, at positions 0, 1, ...
void AddUnrelatedSamples(CSnpPanel& panel, int count) {
  for (int i = 0; i < count; ++i) {
    const std::string id = "i" + std::to_string(i);
    // The loop counter is also the sample's genotype position, which ties i0 to entry 0 of every
    // SNP's genotypes, i1 to entry 1 and so on.
    panel.sample[{"F", id}] = orvsnp::CSampleData("F", id, "0", "0", '1', '1', i);
  }
}

// A panel holding the given SNPs, sorted as the reader sorts them.
CSnpPanel MakePanel(const std::vector<SnpRow>& snps, int sampleCount) {
  // The sample count and the length of the genotype lists are independent here: a test can pass 2
  // samples with 3 genotypes and add the third sample by hand.
  CSnpPanel panel;
  AddUnrelatedSamples(panel, sampleCount);
  for (const SnpRow& row : snps) {
    CSnpData snp(row.id, row.seq, row.pos);
    for (const auto& g : row.genotypes)
      snp.geno.emplace_back(static_cast<char>(g.first), static_cast<char>(g.second));
    // The allele labels come from the genotypes, so this has to follow the loop that fills them. A
    // genotype changed later leaves the labels as they are, which the third-allele case below
    // uses.
    snp.SetAlleles();
    panel.snp.push_back(snp);
  }
  // Indexes into panel.snp follow this order from here on, not the order of the rows passed in.
  std::sort(panel.snp.begin(), panel.snp.end(), orvsnp::CSnpLess());
  return panel;
}

// Four samples whose genotypes vary, so that pairs get r2 above 0.
const std::vector<std::pair<int, int>> VARIED = {{1, 1}, {1, 2}, {2, 2}, {1, 1}};
const std::vector<std::pair<int, int>> OTHER = {{1, 1}, {1, 1}, {2, 2}, {1, 2}};
const std::vector<std::pair<int, int>> NO_CALLS = {{0, 0}, {0, 0}, {0, 0}, {0, 0}};

// Neighbours lie 100 apart and the two ends 200, so a window of 150 reaches a neighbour but not
// the far end, 99 reaches nothing else and 1000 reaches all three.
std::vector<SnpRow> ThreeSnps() {
  return {{"a", 100, VARIED}, {"b", 200, OTHER}, {"c", 300, VARIED}};
}

// "a@100-b@200" for each record, in order.
std::vector<std::string> PairNames(const std::vector<CSnpPair>& results) {
  // Names are built from the two ids alone, as in "a-b". Position and sequence do not show, so
  // tests that depend on those check the record fields too.
  std::vector<std::string> names;
  for (const CSnpPair& p : results) {
    std::ostringstream name;
    name << p.snpID1 << "-" << p.snpID2;
    names.push_back(name.str());
  }
  return names;
}

struct SearchCase {
  const char* reason;
  // True passes the same address twice; false passes a second panel with equal contents, which
  // shows that identity of the object, not equality, turns off the backward look.
  bool samePanelObject;
  double window;
  bool skipSelf;
  bool freePass;
  std::vector<std::string> pairs;
};

TEST(AllPairsSearch, ComparesThePairsWithinTheWindowInListOrder) {
  // With window 150, b at 200 covers 50 to 350 and so meets a and c. On one panel object the pair
  // with a is already listed as a-b, so b-a is left out. A window of -50 puts the lower end above
  // the upper one, so not even a SNP's own position fits.
  const std::vector<SearchCase> cases = {
      {"one panel object looks upwards only", true, 150, false, false,
       {"a-a", "a-b", "b-b", "b-c", "c-c"}},
      {"one panel object with skipSelf", true, 150, true, false, {"a-b", "b-c"}},
      {"separate panels look both ways", false, 150, false, false,
       {"a-a", "a-b", "b-a", "b-b", "b-c", "c-b", "c-c"}},
      {"separate panels with skipSelf", false, 150, true, false, {"a-b", "b-a", "b-c", "c-b"}},
      {"skipSelf decides before freePass", false, 150, true, true, {"a-b", "b-a", "b-c", "c-b"}},
      {"window 0 pairs each SNP with itself only", false, 0, false, false, {"a-a", "b-b", "c-c"}},
      {"window 99 reaches no neighbour", true, 99, true, false, {}},
      {"a wide window on one panel object", true, 1000, false, false,
       {"a-a", "a-b", "a-c", "b-b", "b-c", "c-c"}},
      {"a negative window is empty", false, -50, false, false, {}},
  };
  for (const SearchCase& c : cases) {
    CSnpPanel panel1 = MakePanel(ThreeSnps(), 4);
    CSnpPanel panel2 = MakePanel(ThreeSnps(), 4);
    std::vector<CSnpPair> results;
    orvsnp::AllPairwiseLDBetweenPanels(&panel1, c.samePanelObject ? &panel1 : &panel2, c.window,
                                       c.skipSelf, c.freePass, results);
    EXPECT_EQ(PairNames(results), c.pairs) << c.reason;
  }
}

TEST(AllPairsSearch, RecordsCarryBothSnpsAndTheEstimate) {
  CSnpPanel panel1 = MakePanel({{"a", 100, VARIED}}, 4);
  // By position alone y would qualify, being 70 away from a with a window of 100; its sequence is
  // what rules it out. x is 80 away on the same sequence.
  CSnpPanel panel2 = MakePanel({{"x", 180, OTHER, "NA"}, {"y", 170, OTHER, "chrB"}}, 4);
  std::vector<CSnpPair> results;
  orvsnp::AllPairwiseLDBetweenPanels(&panel1, &panel2, 100, false, false, results);
  ASSERT_EQ(results.size(), 1u) << "the SNP on another sequence is outside every window";
  const CSnpPair& p = results[0];
  EXPECT_EQ(p.snpID1, "a");
  EXPECT_EQ(p.snpID2, "x");
  EXPECT_EQ(p.seq1, "NA");
  EXPECT_EQ(p.seq2, "NA");
  EXPECT_EQ(p.pos1, 100);
  EXPECT_EQ(p.pos2, 180);
  orvsnp::SampleIndexList samples;
  panel1.GetUnrelatedSampleIndex(samples);
  // Exact equality is fitting for these doubles, because the expected value comes from the same
  // estimate over the same genotypes and samples.
  EXPECT_EQ(p.r2, orvsnp::CalculateRS(panel1.snp[0], panel2.snp[0], samples));
  // Without this, a search and an estimate that both gave 0 would pass the comparison above.
  EXPECT_GT(p.r2, 0);
}

TEST(AllPairsSearch, FreePassGivesSameLocusPairsOneWithoutEstimating) {
  // Different names at one position are the same locus; the no-call SNP
  // would get the estimate 0.
  for (bool freePass : {false, true}) {
    CSnpPanel panel1 = MakePanel({{"a", 100, VARIED}}, 4);
    // z shares a's position and w is 50 away, so both fall in the window but just z can take the
    // free pass. Having no calls makes a given 1 distinguishable from an estimated 0.
    CSnpPanel panel2 = MakePanel({{"z", 100, NO_CALLS}, {"w", 150, NO_CALLS}}, 4);
    std::vector<CSnpPair> results;
    orvsnp::AllPairwiseLDBetweenPanels(&panel1, &panel2, 100, false, freePass, results);
    // The extra parentheses keep the macro from splitting the braced list at its comma.
    ASSERT_EQ(PairNames(results), (std::vector<std::string>{"a-z", "a-w"}));
    EXPECT_EQ(results[0].r2, freePass ? 1 : 0) << "same locus, freePass " << freePass;
    EXPECT_EQ(results[1].r2, 0) << "another locus is always estimated";
  }
}

TEST(AllPairsSearch, SameNameOnAnotherSequenceIsNotTheSameLocus) {
  CSnpPanel panel1 = MakePanel({{"a", 100, VARIED, "chr1"}}, 4);
  CSnpPanel panel2 = MakePanel({{"a", 100, VARIED, "chr2"}, {"a", 100, VARIED, "chr1"}}, 4);
  std::vector<CSnpPair> results;
  orvsnp::AllPairwiseLDBetweenPanels(&panel1, &panel2, 10, true, false, results);
  EXPECT_TRUE(results.empty()) << "the chr1 twin is skipped, the chr2 one lies in no window";
  // results is still empty after the skipSelf call, so the size checked next counts this call's
  // records alone.
  orvsnp::AllPairwiseLDBetweenPanels(&panel1, &panel2, 10, false, false, results);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].seq2, "chr1");
}

TEST(AllPairsSearch, UsesOnlyTheUnrelatedSamplesOfPanel1) {
  // Sample C is the child of i0 and i1 in panel 1; in panel 2 it has no
  // parents. Its genotypes would break the perfect LD of the others.
  CSnpPanel panel1 = MakePanel({{"a", 100, {{1, 1}, {2, 2}, {1, 1}}}, {"b", 110, {{1, 1}, {2, 2}, {2, 2}}}}, 2);
  panel1.sample[{"F", "C"}] = orvsnp::CSampleData("F", "C", "i0", "i1", '1', '1', 2);
  CSnpPanel panel2 = MakePanel({{"b", 110, {{1, 1}, {2, 2}, {2, 2}}}}, 3);
  std::vector<CSnpPair> results;
  orvsnp::AllPairwiseLDBetweenPanels(&panel1, &panel2, 50, false, false, results);
  ASSERT_EQ(PairNames(results), (std::vector<std::string>{"a-b", "b-b"}));
  // i0 carries 1/1 at both SNPs and i1 2/2 at both, which gives 1. Counting the third genotype,
  // 1/1 with 2/2, would add two discordant chromosomes to the four and lower r2 to 0.25.
  EXPECT_EQ(results[0].r2, 1) << "the child's discordant genotype is left out";
}

TEST(AllPairsSearch, AppendsToResultsAndLeavesEmptyInputsAlone) {
  CSnpPanel panel1 = MakePanel(ThreeSnps(), 4);
  CSnpPanel empty = MakePanel({}, 4);
  // One vector serves all four calls: the first two must leave it empty, and the last two show
  // that a call adds after earlier records instead of clearing them.
  std::vector<CSnpPair> results;
  orvsnp::AllPairwiseLDBetweenPanels(&empty, &panel1, 150, false, false, results);
  EXPECT_TRUE(results.empty()) << "panel 1 without SNPs";
  orvsnp::AllPairwiseLDBetweenPanels(&panel1, &empty, 150, false, false, results);
  EXPECT_TRUE(results.empty()) << "panel 2 without SNPs";
  orvsnp::AllPairwiseLDBetweenPanels(&panel1, &panel1, 150, true, false, results);
  orvsnp::AllPairwiseLDBetweenPanels(&panel1, &panel1, 0, false, false, results);
  EXPECT_EQ(PairNames(results), (std::vector<std::string>{"a-b", "b-c", "a-a", "b-b", "c-c"}));
}

TEST(AllPairsSearch, PrintingFormWritesOneLinePerPairAndStoresNothing) {
  CSnpPanel panel1 = MakePanel({{"a", 100, VARIED}, {"b", 1250.6, OTHER}}, 4);
  orvsnp::SampleIndexList samples;
  panel1.GetUnrelatedSampleIndex(samples);
  std::ostringstream rsq;
  // The expected text is formatted on a separate stream with the four decimals of the printed
  // line, so the test holds no hand-computed r2.
  rsq << std::fixed << std::setprecision(4) << orvsnp::CalculateRS(panel1.snp[0], panel1.snp[1], samples);
  // Set before the capture starts, so the capture saves fixed notation and puts it back at its
  // end; that is why it has to be unset by hand afterwards.
  std::cout << std::fixed;
  const std::string out = CaptureStdout([&] {
    orvsnp::AllPairwiseLDBetweenPanels(&panel1, &panel1, 2000, false, true);
  });
  std::cout.unsetf(std::ios::floatfield);
  // Positions print without decimals, so 1250.6 appears as 1251. The same-locus lines show 1.0000
  // because freePass is on.
  EXPECT_EQ(out, "a\t100\ta\t100\t1.0000\n"
                 "a\t100\tb\t1251\t" + rsq.str() + "\n"
                 "b\t1251\tb\t1251\t1.0000\n");
}

TEST(AllPairsSearch, StorePairsAndPrintPairsAreIndependent) {
  CSnpPanel panel1 = MakePanel(ThreeSnps(), 4);
  std::vector<CSnpPair> results;
  std::cout << std::fixed;
  const std::string quiet = CaptureStdout([&] {
    // The last two arguments switch storing and printing, in that order.
    orvsnp::AllPairwiseLDBetweenPanels(&panel1, &panel1, 150, true, false, results, true, false);
  });
  const std::string both = CaptureStdout([&] {
    orvsnp::AllPairwiseLDBetweenPanels(&panel1, &panel1, 150, true, false, results, true, true);
  });
  const std::string neither = CaptureStdout([&] {
    orvsnp::AllPairwiseLDBetweenPanels(&panel1, &panel1, 150, true, false, results, false, false);
  });
  std::cout.unsetf(std::ios::floatfield);
  EXPECT_EQ(quiet, "");
  EXPECT_EQ(std::count(both.begin(), both.end(), '\n'), 2);
  EXPECT_EQ(neither, "");
  // Each storing call appends a-b and b-c, so the first two calls give 2 + 2 records and the third
  // adds none.
  EXPECT_EQ(results.size(), 4u);
}

TEST(AllPairsSearch, Panel2WithTooFewGenotypesFailsWithTheirCount) {
  CSnpPanel panel1 = MakePanel({{"a", 100, VARIED}}, 4);
  CSnpPanel panel2 = MakePanel({{"rs3", 120, {{1, 1}, {1, 2}, {2, 2}}}}, 3);
  std::vector<CSnpPair> results;
  // A try block is used instead of EXPECT_THROW because the message is checked as well as the
  // type.
  try {
    orvsnp::AllPairwiseLDBetweenPanels(&panel1, &panel2, 100, false, false, results);
    FAIL() << "no failure raised";
  } catch (const orvsnp::CFailure& failure) {
    // Panel 1's four samples have positions 0 to 3, while rs3 holds entries 0 to 2, so position 3
    // is the first one missing.
    EXPECT_STREQ(failure.what(), "Sample position 3 is not below the 3 genotypes of SNP rs3");
  }
  EXPECT_TRUE(results.empty());
}

// The check that lets the two-panel run write its table straight into the
// report: only panels whose every pair can be tallied pass it.
TEST(AllPairsSearch, SearchCannotFailOnlyWhenEveryPairCanBeTallied) {
  struct Case {
    const char* reason;
    std::vector<SnpRow> snps2;
    int samples2;
    bool thirdAllele;  // the first sample's genotype becomes 3/3 after the labels are set
    bool cannotFail;
  };
  const std::vector<Case> cases = {
      {"two-allele SNPs with every genotype", {{"b", 150, OTHER}}, 4, false, true},
      {"no-calls tally as missing", {{"b", 150, NO_CALLS}}, 4, false, true},
      {"a panel 2 SNP without the last sample's genotype", {{"b", 150, {{1, 1}, {1, 2}, {2, 2}}}}, 3, false,
       false},
      {"a homozygote of neither label", {{"b", 150, OTHER}}, 4, true, false},
  };
  for (const Case& c : cases) {
    CSnpPanel panel1 = MakePanel(ThreeSnps(), 4);
    CSnpPanel panel2 = MakePanel(c.snps2, c.samples2);
    // Overwrites a 1/1 after MakePanel has set the labels to alleles 1 and 2, so 3/3 matches
    // neither. Putting it in the row instead would let SetAlleles see it.
    if (c.thirdAllele) panel2.snp[0].geno[0] = orvsnp::CGenotype(3, 3);
    EXPECT_EQ(orvsnp::SearchCannotFail(&panel1, &panel2), c.cannotFail) << c.reason;
    std::vector<CSnpPair> results;
    // The verdict is checked against a real search. b at 150 lies 50 from both a and panel 1's b,
    // so the window of 100 ensures that pairs are in fact tallied.
    if (c.cannotFail) {
      EXPECT_NO_THROW(orvsnp::AllPairwiseLDBetweenPanels(&panel1, &panel2, 100, false, false, results)) << c.reason;
    } else {
      EXPECT_THROW(orvsnp::AllPairwiseLDBetweenPanels(&panel1, &panel2, 100, false, false, results),
                   orvsnp::CFailure) << c.reason;
    }
  }
}

}  // namespace
