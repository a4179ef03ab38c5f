// Genotype, SNP and haplotype records, and the panel's MAF filter.
#include <gtest/gtest.h>

#include "TestSupport.h"

#include <cmath>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "SnpData/SnpData.h"

using namespace orvsnp;

namespace {

// Builds a SNP with one genotype per pair. Codes are small numbers, not digit characters, and 0
// stands for no call.
CSnpData SnpWith(const std::vector<std::pair<int, int> >& codes) {
  CSnpData snp("rs1", "NA", 100, static_cast<int>(codes.size()));
  for (size_t i = 0; i < codes.size(); ++i)
    snp.geno[i] = CGenotype(static_cast<char>(codes[i].first), static_cast<char>(codes[i].second));
  return snp;
}

TEST(Genotype, StoresCheckedCodesUpToFour) {
  CGenotype g;
  EXPECT_EQ(g.hap1, NUCLEOTIDE_N);
  EXPECT_FALSE(g.phased);
  g.SetHap1(0);
  // 4 is the highest code accepted, and 0 is accepted too because it is the no-call code.
  g.SetHap1(4);
  g.SetHap2(3);
  EXPECT_EQ(g.hap1, 4);
  EXPECT_EQ(FailureOf([&] { g.SetHap1(5); }), "Invalid haplotype specified for hap1");
  // 0x81 becomes negative where char is signed, so a check for values above 4 alone would let it
  // through.
  EXPECT_EQ(FailureOf([&] { g.SetHap1(static_cast<char>(0x81)); }), "Invalid haplotype specified for hap1");
  EXPECT_EQ(FailureOf([&] { g.SetHap2(9); }), "Invalid haplotype specified for hap2");
  EXPECT_EQ(g.hap1, 4) << "a rejected code leaves the field unchanged";
  EXPECT_EQ(g.hap2, 3);
}

TEST(SnpData, SetGenoChecksItsIndex) {
  CSnpData snp("rs1", "NA", 5, 2);
  snp.SetGeno(1, 2, 3, true);
  EXPECT_EQ(snp.geno[1].hap1, 2);
  EXPECT_EQ(snp.geno[1].hap2, 3);
  EXPECT_TRUE(snp.geno[1].phased);
  // The record has two genotypes, so 2 is the first index outside it.
  EXPECT_EQ(FailureOf([&] { snp.SetGeno(2, 1, 1, false); }), "Bad sample index for which to set genotype\n");
  EXPECT_EQ(FailureOf([&] { snp.SetGeno(0, 1, 7, false); }), "Invalid haplotype specified for hap2");
}

TEST(SnpData, DefaultsAndConstructors) {
  CSnpData blank;
  EXPECT_EQ(blank.seq, "Unknown");
  EXPECT_EQ(blank.pos, 0);
  EXPECT_EQ(blank.maf, 0);
  CSnpData sized("rs9", "chr1", 2.5, 3);
  // The fourth constructor argument sets the number of genotypes, and they all start as no calls.
  EXPECT_EQ(sized.geno.size(), 3u);
  EXPECT_EQ(sized.allele1, NUCLEOTIDE_N);
  EXPECT_EQ(sized.geno[2].hap2, NUCLEOTIDE_N);
}

struct AlleleCase {
  const char* reason;
  std::vector<std::pair<int, int> > codes;
  // The two alleles and maf below are compared only when failure is empty; rows that expect a
  // failure fill them with zeros.
  int allele1, allele2;
  double maf;
  const char* failure;
};

TEST(SnpData, SetAllelesCountsAllelesInGenotypeOrder) {
  // Alleles are taken in order, hap1 before hap2, skipping code 0, and the more frequent one ends
  // up as allele1. For {2,2}, {2,2}, {1,2} code 2 is seen five times and 1 once, giving 1/6. For
  // {0,4}, {2,2} code 4 is met first but is outnumbered two to one, so the alleles swap and maf is
  // 1/3. Which message a third allele gives depends on whether allele2 was found in that same
  // genotype or earlier.
  const AlleleCase cases[] = {
      {"tie keeps the allele seen first", {{1, 1}, {1, 2}, {2, 2}}, 1, 2, 0.5, ""},
      {"tie with the minor code first", {{2, 1}, {1, 1}, {2, 2}}, 2, 1, 0.5, ""},
      {"the more frequent allele becomes allele1", {{2, 2}, {2, 2}, {1, 2}}, 2, 1, 1.0 / 6, ""},
      {"monomorphic keeps allele2", {{0, 0}, {3, 3}}, 3, 0, 0, ""},
      {"no call at all", {{0, 0}, {0, 0}}, 0, 0, 0, ""},
      {"a half call contributes its hap2", {{0, 4}, {2, 2}}, 2, 4, 1.0 / 3, ""},
      {"third allele in a later genotype", {{1, 2}, {1, 3}}, 0, 0, 0, "Unexpected value for first allele\n"},
      {"third allele in the genotype that brought allele2", {{1, 1}, {2, 3}}, 0, 0, 0,
       "inconsistent alleles found\n"},
      {"third allele as a later hap1", {{1, 2}, {3, 1}}, 0, 0, 0, "Unexpected value for first allele\n"},
  };
  for (const AlleleCase& c : cases) {
    CSnpData snp = SnpWith(c.codes);
    std::string failure = FailureOf([&] { snp.SetAlleles(); });
    EXPECT_EQ(failure, c.failure) << c.reason;
    // After a failure the record's alleles and frequency are left unchecked, so callers get no
    // promise about them from this test.
    if (*c.failure) continue;
    EXPECT_EQ(snp.allele1, c.allele1) << c.reason;
    EXPECT_EQ(snp.allele2, c.allele2) << c.reason;
    EXPECT_DOUBLE_EQ(snp.maf, c.maf) << c.reason;
  }
}

TEST(SnpData, SetAllelesKeepsAllelesItDoesNotFind) {
  CSnpData snp = SnpWith({{2, 2}});
  // Values left from earlier: allele1 is replaced by the code found, while allele2 survives
  // because no second allele turns up. A monomorphic SNP can therefore carry an allele2 that its
  // genotypes do not contain.
  snp.allele1 = 1;
  snp.allele2 = 3;
  snp.SetAlleles();
  EXPECT_EQ(snp.allele1, 2);
  EXPECT_EQ(snp.allele2, 3);
  EXPECT_EQ(snp.maf, 0);
}

TEST(SnpData, CallRateLooksAtHap1Only) {
  // {0, 4} counts as not called and {1, 0} as called, since hap2 is ignored: 3 of 4.
  EXPECT_DOUBLE_EQ(SnpWith({{0, 4}, {1, 1}, {1, 0}, {2, 2}}).GetCallRate(), 0.75);
  // Without genotypes the rate is not a number, and any ordered comparison with it is false, so a
  // threshold test needs to allow for that.
  EXPECT_TRUE(std::isnan(CSnpData().GetCallRate()));
}

TEST(SnpData, PrintDumpsTheRecordAndLeavesFixedNotation) {
  CSnpData snp = SnpWith({{1, 2}, {2, 2}, {0, 0}});
  snp.pos = 1234.6;
  snp.SetAlleles();
  std::string text = CaptureStdout([&] {
    snp.print();
    // print() leaves the stream in fixed notation without decimals, so this 2.5 comes out as "2".
    // Code that prints numbers afterwards must set its own format.
    std::cout << 2.5;
  });
  EXPECT_EQ(text,
            "snpID\trs1\nseq\tNA\npos\t1235\nallele1\t2\nallele2\t1\nmaf\t0.2500\n"
            "geno\t3\t 12 22 00\n"
            "2");
}

TEST(SnpInfo, OrdersBySequencePositionWithToleranceThenName) {
  CSnpInfo::ltSnpInfo less;
  // The sequence decides first: "A" comes before "B" although both the position and the name would
  // order the pair the other way.
  EXPECT_TRUE(less(CSnpInfo("z", "A", 9), CSnpInfo("a", "B", 1)));
  EXPECT_TRUE(less(CSnpInfo("z", "A", 1), CSnpInfo("a", "A", 2)));
  EXPECT_FALSE(less(CSnpInfo("a", "A", 2), CSnpInfo("z", "A", 1)));
  // Positions within the machine epsilon count as equal: the names decide.
  EXPECT_TRUE(less(CSnpInfo("b", "A", 1e-17), CSnpInfo("c", "A", 0)));
  EXPECT_FALSE(less(CSnpInfo("c", "A", 0), CSnpInfo("b", "A", 1e-17)));
  // An element must not be less than itself, as ordered containers and sorts require of their
  // comparison.
  EXPECT_FALSE(less(CSnpInfo("c", "A", 5), CSnpInfo("c", "A", 5)));
}

TEST(SampleData, ConstructorTakesFamilyFirst) {
  // The leading arguments are all strings, so swapping two of them would still compile; distinct
  // values catch that.
  CSampleData s("F1", "K", "D", "M", '1', '2', 7);
  EXPECT_EQ(s.familyID, "F1");
  EXPECT_EQ(s.individualID, "K");
  EXPECT_EQ(s.fatherID, "D");
  EXPECT_EQ(s.motherID, "M");
  EXPECT_EQ(s.index, 7);
}

// Haplotype alleles are characters as stored by the readers, with '0' for missing, unlike the
// numeric codes of SnpWith.
HaplotypeData HaploWith(const std::vector<std::pair<char, char> >& alleles) {
  HaplotypeData record;
  for (const auto& a : alleles) record.haps.push_back(Haplotype{a.first, a.second});
  return record;
}

struct HaploAlleleCase {
  const char* reason;
  std::vector<std::pair<char, char> > alleles;
  char allele1, allele2;
  double maf;
  const char* failure;
};

TEST(HaplotypeData, SetAllelesSkipsMissingAndFindsTheMinorAllele) {
  // The counting matches that of CSnpData but works on characters. In {A,C}, {C,C} A is met first,
  // yet C is seen three times, so C becomes allele1 and A the minor allele with 1/4. When no
  // second allele is found, allele2 stays '0'.
  const HaploAlleleCase cases[] = {
      {"all missing", {{'0', '0'}, {'0', '0'}}, '0', '0', 0, ""},
      {"one allele only", {{'A', 'A'}, {'0', 'A'}}, 'A', '0', 0, ""},
      {"equal counts keep the first met", {{'C', 'A'}, {'A', 'C'}}, 'C', 'A', 0.5, ""},
      {"second allele in hap2", {{'A', 'A'}, {'A', 'C'}}, 'A', 'C', 0.25, ""},
      {"minor becomes major", {{'A', 'C'}, {'C', 'C'}}, 'C', 'A', 0.25, ""},
      {"empty", {}, '0', '0', 0, ""},
      {"third allele in the entry that brought allele2", {{'A', 'A'}, {'C', 'G'}}, 0, 0, 0,
       "inconsistent alleles found\n"},
      {"third allele in hap2 later", {{'A', 'A'}, {'A', 'C'}, {'A', 'G'}}, 0, 0, 0,
       "Unexpected value for first allele\n"},
      {"third allele in hap1 later", {{'A', 'A'}, {'A', 'C'}, {'G', 'A'}}, 0, 0, 0,
       "Unexpected value for first allele\n"},
  };
  for (const HaploAlleleCase& c : cases) {
    HaplotypeData record = HaploWith(c.alleles);
    // -1 cannot be a frequency, so the comparison with record.maf below shows that SetAlleles
    // really returned the value it stored.
    double maf = -1;
    std::string failure = FailureOf([&] { maf = record.SetAlleles(); });
    EXPECT_EQ(failure, c.failure) << c.reason;
    if (*c.failure) continue;
    EXPECT_EQ(record.allele1, c.allele1) << c.reason;
    EXPECT_EQ(record.allele2, c.allele2) << c.reason;
    EXPECT_DOUBLE_EQ(record.maf, c.maf) << c.reason;
    EXPECT_EQ(maf, record.maf) << c.reason;
  }
}

TEST(HaplotypeData, SetHaploWritesExistingEntriesOnly) {
  HaplotypeData record = HaploWith({{'0', '0'}, {'0', '0'}});
  record.SetHaplo(1, '1', '2');
  EXPECT_EQ(record.haps[1].hap1, '1');
  EXPECT_EQ(record.haps[1].hap2, '2');
  // Index 2 is one past the two entries: SetHaplo fails there and does not enlarge the list.
  EXPECT_EQ(FailureOf([&] { record.SetHaplo(2, '1', '1'); }),
            "Out of bound in sample index for which to set haplotype\n");
}

TEST(HaplotypeData, OrderIsPositionThenNameAsText) {
  CHaploLess less;
  HaplotypeData rs10, rs2, early;
  rs10.snpID = "rs10";
  rs10.pos = 50;
  rs2.snpID = "rs2";
  rs2.pos = 50;
  early.snpID = "zz";
  early.pos = 49;
  // At equal positions the names are compared character by character, so "rs10" precedes "rs2"
  // because '1' is less than '2'.
  EXPECT_TRUE(less(rs10, rs2));
  EXPECT_FALSE(less(rs2, rs10));
  EXPECT_TRUE(less(early, rs10));
  EXPECT_FALSE(less(rs10, rs10));
}

// The frequencies are set directly and the SNPs have no genotypes, so the filter tests do not
// depend on SetAlleles. Names s0, s1 and so on record the original places.
CSnpPanel PanelWithMafs(const std::vector<double>& mafs) {
  CSnpPanel panel;
  for (size_t i = 0; i < mafs.size(); ++i) {
    panel.snp.emplace_back("s" + std::to_string(i), "NA", static_cast<double>(i));
    panel.snp.back().maf = mafs[i];
  }
  return panel;
}

TEST(PanelFilter, HighMafSortsPositionsIntoKeepAndDrop) {
  CSnpPanel panel = PanelWithMafs({0.05, 0.1, 0.2});
  std::vector<int> keep = {9}, drop = {9};
  // The result is the number of positions dropped. The limit itself is kept: with 0.1 only the SNP
  // at 0.05 goes.
  EXPECT_EQ(panel.highMAF(0.1, keep, drop), 1);
  EXPECT_EQ(keep, (std::vector<int>{1, 2}));
  EXPECT_EQ(drop, (std::vector<int>{0}));
  EXPECT_EQ(panel.highMAF(0.1, keep, drop), 1) << "lists are emptied first";
  EXPECT_EQ(keep.size(), 2u);
  EXPECT_EQ(panel.highMAF(0, keep, drop), 0);
  EXPECT_EQ(keep.size(), 3u);
}

TEST(PanelFilter, HighMafFiltersHaploOnlyWithoutGenotypeSnps) {
  CSnpPanel panel = PanelWithMafs({0.3});
  // Only the first record gets a frequency below; the second keeps its default of 0.
  panel.haplo.resize(2);
  panel.haplo[0].maf = 0.01;
  std::vector<int> keep, drop;
  EXPECT_EQ(panel.highMAF(0.2, keep, drop), 0) << "snp is filtered, haplo is not looked at";
  // With snp empty the filter turns to haplo, and keep and drop then hold positions in that list
  // instead.
  panel.snp.clear();
  EXPECT_EQ(panel.highMAF(0.05, keep, drop), 2);
  EXPECT_EQ(panel.highMAF(0.005, keep, drop), 1);
  EXPECT_EQ(drop, (std::vector<int>{1}));
  EXPECT_EQ(panel.highMAF(0.0, keep, drop), 0);
  EXPECT_EQ(keep, (std::vector<int>{0, 1}));
  CSnpPanel empty;
  EXPECT_EQ(empty.highMAF(0.5, keep, drop), 0);
  // The lists still held entries from the previous call, so they are emptied even when the panel
  // has nothing to filter.
  EXPECT_TRUE(keep.empty() && drop.empty());
}

TEST(PanelFilter, DropSnpsErasesListedPositions) {
  CSnpPanel panel = PanelWithMafs({0, 0, 0, 0, 0});
  std::vector<int> none;
  EXPECT_EQ(panel.dropSNPs(none), 0);
  EXPECT_EQ(panel.snp.size(), 5u);
  // Positions refer to the list before anything is erased. Removing 0 first and then taking 2
  // literally would hit s3 instead of s2.
  std::vector<int> drop = {0, 2};
  EXPECT_EQ(panel.dropSNPs(drop), 0);
  ASSERT_EQ(panel.snp.size(), 3u);
  EXPECT_EQ(panel.snp[0].snpID, "s1");
  EXPECT_EQ(panel.snp[1].snpID, "s3");
  EXPECT_EQ(panel.snp[2].snpID, "s4");
}

TEST(PanelFilter, DropSnpsRejectsListsThatWouldEraseTheWrongSnps) {
  // In turn: descending, repeated, one past the last of five SNPs, and negative.
  const std::vector<std::vector<int> > badLists = {{2, 1}, {1, 1}, {5}, {-1}};
  for (const auto& list : badLists) {
    CSnpPanel panel = PanelWithMafs({0, 0, 0, 0, 0});
    std::vector<int> drop = list;
    EXPECT_NE(FailureOf([&] { panel.dropSNPs(drop); }), "");
    // The whole list has to be checked before the first erase; otherwise {2, 1} could lose a SNP
    // before it is rejected.
    EXPECT_EQ(panel.snp.size(), 5u) << "nothing is erased";
  }
}

}  // namespace

// The multi-marker run selects and orders a phased panel in place: the kept
// records in their order, then a stable sort by position and name.
TEST(PanelOperations, KeepRecordsThenSortByPositionKeepsTiesInPanelOrder) {
  CSnpPanel panel;
  // The two records named b at position 30 differ only in maf, which is how the result shows
  // whether their order survived the sort.
  const struct { const char* id; std::int64_t pos; double maf; } records[] = {
      {"b", 30, 0.1}, {"x", 5, 0.0}, {"a", 10, 0.2}, {"b", 30, 0.3}, {"c", 20, 0.4}};
  for (const auto& r : records) {
    HaplotypeData record;
    record.snpID = r.id;
    record.pos = r.pos;
    record.maf = r.maf;
    panel.haplo.push_back(record);
  }
  // Takes ascending positions to keep, the opposite of dropSNPs; x at position 1 is the one left
  // out.
  panel.KeepRecords({0, 2, 3, 4});
  panel.SortByPosition();
  std::vector<std::string> order;
  for (const HaplotypeData& h : panel.haplo)
    order.push_back(h.snpID + "@" + std::to_string(h.pos) + "/" + std::to_string(h.maf));
  EXPECT_EQ(order, (std::vector<std::string>{"a@10/0.200000", "c@20/0.400000",
                                              "b@30/0.100000", "b@30/0.300000"}));

  EXPECT_THROW(panel.KeepRecords({1, 0}), CFailure);  // not ascending
  EXPECT_THROW(panel.KeepRecords({4}), CFailure);     // beyond the records
  // The two rejected lists must leave the four records as they were.
  EXPECT_EQ(panel.haplo.size(), 4u);
  // An empty list keeps nothing and so clears the panel, while an empty list given to dropSNPs
  // changes nothing.
  panel.KeepRecords({});
  EXPECT_TRUE(panel.haplo.empty());
}
