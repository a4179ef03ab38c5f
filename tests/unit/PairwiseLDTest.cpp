// The two-SNP r2 estimate: tallying rules, the estimate from the tallies
// (degenerate pairs, EM, its stopping rule and pass cap), the verbose trace
// and the failures, on hand-built SNP records.
#include <gtest/gtest.h>

#include "TestSupport.h"

#include <functional>
#include <iomanip>
#include <iostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "SnpData/SnpData.h"

namespace {

using orvsnp::CGenotype;
using orvsnp::CPairTallies;
using orvsnp::CSnpData;
using orvsnp::SampleIndexList;

// A genotype written as two codes and whether it is phased.
struct G {
  int hap1;
  int hap2;
  // Defaults to false, so {1, 2} is an unphased genotype and {1, 2, true} a phased one. A 0 in
  // either code makes the genotype a no-call.
  bool phased = false;
};

// A SNP on "NA" with the given genotypes and the alleles SetAlleles gives them.
CSnpData MakeSnp(const std::string& id, const std::vector<G>& genotypes) {
  CSnpData snp(id, "NA", 100);
  for (const G& g : genotypes)
    snp.geno.emplace_back(static_cast<char>(g.hap1), static_cast<char>(g.hap2), g.phased);
  // The labels come from the genotypes, so this has to follow the loop. Their order depends on the
  // counts: {1,1}, {1,2}, {2,2}, {2,2} holds five 2s and three 1s and gets allele1 = 2, which
  // changes the tallies to expect.
  snp.SetAlleles();
  return snp;
}

// The same with the allele labels given explicitly (genotypes may then hold
// codes other than the two labels).
CSnpData MakeSnp(const std::string& id, const std::vector<G>& genotypes, int allele1, int allele2) {
  CSnpData snp(id, "NA", 100);
  for (const G& g : genotypes)
    snp.geno.emplace_back(static_cast<char>(g.hap1), static_cast<char>(g.hap2), g.phased);
  // Set by hand, because SetAlleles would derive the labels from the genotypes and override the
  // pair the case asks for.
  snp.allele1 = static_cast<char>(allele1);
  snp.allele2 = static_cast<char>(allele2);
  return snp;
}

// Positions 0 to count-1, named s0, s1, ...
SampleIndexList Samples(unsigned int count) {
  SampleIndexList list;
  for (unsigned int i = 0; i < count; ++i) list.emplace_back(i, "s" + std::to_string(i));
  return list;
}

int CountLinesStartingWith(const std::string& text, const std::string& prefix) {
  int count = 0;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);)
    if (line.compare(0, prefix.size(), prefix) == 0) ++count;
  return count;
}

// Compares the six tallies as one vector, so a mismatch prints the whole set. Expected lists must
// keep the order h11, h12, h21, h22, nDH, nN.
void ExpectTallies(const CPairTallies& t, const std::vector<int>& expected, const char* reason) {
  EXPECT_EQ((std::vector<int>{t.h11, t.h12, t.h21, t.h22, t.nDH, t.nN}), expected) << reason;
}

// ---------------------------------------------------------------------------
// Tallies and r2 of whole calls
// ---------------------------------------------------------------------------

struct PairCase {
  const char* reason;
  CSnpData snp1;
  CSnpData snp2;
  // The units differ: the haplotype tallies and nN count two per sample, while nDH counts one per
  // unresolved double heterozygote. Three samples with a no-call give nN = 6, three unresolved
  // double heterozygotes give nDH = 3.
  std::vector<int> tallies;  // h11, h12, h21, h22, nDH, nN
  double rsq;
};

std::vector<PairCase> PairCases() {
  const std::vector<G> fourHom = {{1, 1}, {1, 1}, {2, 2}, {2, 2}};
  // Against fourHom, with labels 2,1 here, sample 0 adds 2 to h12, sample 1 adds 1 each to h11 and
  // h12, and samples 2 and 3 add 4 to h21. Then D = 1/8 - 1/2 * 5/8 = -3/16 and r2 = (9/256) /
  // (1/4 * 15/64) = 0.6. Labels 1,2 only flip the sign of D, so r2 stays the same.
  const std::vector<G> oneHet = {{1, 1}, {1, 2}, {2, 2}, {2, 2}};
  const std::vector<G> selfGenotypes = {{1, 1}, {1, 1}, {1, 1}, {1, 2}, {1, 2},
                                        {1, 2}, {1, 2}, {2, 2}, {2, 2}, {2, 2}};
  // Rules to keep apart: a 0 in either code at either SNP sends the sample to nN; a double
  // heterozygote is resolved only if both genotypes are phased; a snp1 homozygote of neither label
  // is handled like a heterozygote, so {3,3} against {1,1} adds 1 to h11 and 1 to h21.
  return {
      {"snp2 labelled 2,1 by SetAlleles: direct count, r2 0.6", MakeSnp("a", fourHom),
       MakeSnp("b", oneHet), {1, 3, 4, 0, 0, 0}, 0.6},
      {"snp2 labelled 1,2: other tallies, same r2 0.6", MakeSnp("a", fourHom),
       MakeSnp("b", oneHet, 1, 2), {3, 1, 0, 4, 0, 0}, 0.6},
      {"independent SNPs: every tally 3, D = 0",
       MakeSnp("a", {{1, 1}, {1, 2}, {2, 2}, {1, 1}, {1, 2}, {2, 2}}, 1, 2),
       MakeSnp("b", {{1, 1}, {1, 1}, {1, 1}, {2, 2}, {2, 2}, {2, 2}}, 1, 2), {3, 3, 3, 3, 0, 0}, 0},
      {"a SNP with itself: the EM resolves the double heterozygotes, r2 1",
       MakeSnp("m", selfGenotypes), MakeSnp("m", selfGenotypes), {6, 0, 0, 6, 4, 0}, 1},
      {"only unphased double heterozygotes: frequencies stay 0.25, r2 0",
       MakeSnp("a", {{1, 2}, {1, 2}, {2, 1}}), MakeSnp("b", {{3, 4}, {4, 3}, {3, 4}}),
       {0, 0, 0, 0, 3, 0}, 0},
      {"no-calls at either SNP count only in nN; the rest is monomorphic, r2 0",
       MakeSnp("a", {{0, 0}, {1, 1}, {1, 0}, {1, 2}}, 1, 2),
       MakeSnp("b", {{1, 1}, {0, 0}, {1, 1}, {1, 1}}, 1, 2), {1, 0, 1, 0, 0, 6}, 0},
      {"every sample a no-call at snp2: all haplotype tallies 0, r2 0",
       MakeSnp("a", {{1, 1}, {1, 2}, {2, 2}}), MakeSnp("b", {{0, 0}, {0, 0}, {0, 0}}, 1, 2),
       {0, 0, 0, 0, 0, 6}, 0},
      {"double heterozygote phased at one SNP only stays unresolved",
       MakeSnp("a", {{1, 2, true}, {1, 1}, {2, 2}}, 1, 2),
       MakeSnp("b", {{1, 2, false}, {1, 1}, {2, 2}}, 1, 2), {2, 0, 0, 2, 1, 0}, 1},
      {"phased double heterozygotes read off hap1: x1=A1,y1=B2 and x1=A2,y1=B1 in repulsion",
       MakeSnp("a", {{1, 2, true}, {2, 1, true}, {1, 1}, {2, 2}}, 1, 2),
       MakeSnp("b", {{2, 1, true}, {1, 2, true}, {1, 1}, {2, 2}}, 1, 2), {2, 2, 2, 2, 0, 0}, 0},
      {"phased double heterozygotes x1=A1,y1=B1 and x1=A2,y1=B2 in coupling",
       MakeSnp("a", {{1, 2, true}, {2, 1, true}}, 1, 2),
       MakeSnp("b", {{1, 2, true}, {2, 1, true}}, 1, 2), {2, 0, 0, 2, 0, 0}, 1},
      {"snp1 homozygous for neither allele counts as one A1 and one A2 (rule of the rest)",
       MakeSnp("a", {{3, 3}, {1, 2}}, 1, 2), MakeSnp("b", {{1, 1}, {2, 2}}, 1, 2),
       {1, 1, 1, 1, 0, 0}, 0},
      {"snp1 homozygous A1 and A2 against a heterozygote at snp2",
       MakeSnp("a", {{1, 1}, {2, 2}}, 1, 2), MakeSnp("b", {{1, 2}, {2, 1}}, 1, 2),
       {1, 1, 1, 1, 0, 0}, 0},
  };
}

TEST(PairwiseLD, TalliesAndRsqOfHandBuiltPairs) {
  for (PairCase& c : PairCases()) {
    SampleIndexList samples = Samples(static_cast<unsigned int>(c.snp1.geno.size()));
    ExpectTallies(orvsnp::TallyPair(c.snp1, c.snp2, samples, false), c.tallies, c.reason);
    // This is an exact comparison of doubles, so a change in the order of the arithmetic that
    // moves the last bit can fail here.
    EXPECT_EQ(orvsnp::CalculateRS(c.snp1, c.snp2, samples), c.rsq) << c.reason;
  }
}

TEST(PairwiseLD, EmptySampleListGivesZero) {
  const CSnpData a = MakeSnp("a", {{1, 2}, {1, 1}});
  SampleIndexList none;
  ExpectTallies(orvsnp::TallyPair(a, a, none, false), {0, 0, 0, 0, 0, 0}, "no samples");
  // The estimate must return 0 for a zero total; dividing by that total would give NaN, which is
  // unequal to 0.
  EXPECT_EQ(orvsnp::CalculateRS(a, a, none), 0);
}

TEST(PairwiseLD, OnlyListedPositionsAreCountedInListOrder) {
  // Position 1 (a 1/1 pair) is left out; position 2 is listed twice.
  const CSnpData a = MakeSnp("a", {{1, 1}, {1, 1}, {2, 2}}, 1, 2);
  const CSnpData b = MakeSnp("b", {{1, 1}, {1, 1}, {2, 2}}, 1, 2);
  SampleIndexList samples = {{2, "x"}, {0, "y"}, {2, "z"}};
  // Each listing of position 2 adds two A2-B2 haplotypes, so h22 is 4, and position 0 gives h11 =
  // 2. With position 1 included h11 would be 4.
  ExpectTallies(orvsnp::TallyPair(a, b, samples, false), {2, 0, 0, 4, 0, 0}, "positions 2, 0, 2");
}

TEST(PairwiseLD, TwoArgumentFormUsesEveryPositionOfSnp1) {
  const CSnpData a = MakeSnp("a", {{1, 1}, {1, 2}, {2, 2}, {1, 1}, {2, 2}});
  const CSnpData b = MakeSnp("b", {{1, 1}, {1, 1}, {2, 2}, {1, 2}, {2, 2}});
  SampleIndexList all = Samples(5);
  EXPECT_EQ(orvsnp::CalculateRS(a, b), orvsnp::CalculateRS(a, b, all));
  SampleIndexList firstThree = Samples(3);
  // Makes sure the check above can tell the lists apart: all five positions give tallies 4, 1, 1,
  // 4 and r2 0.36, the first three give 3, 0, 1, 2 and r2 0.5.
  EXPECT_NE(orvsnp::CalculateRS(a, b), orvsnp::CalculateRS(a, b, firstThree));
}

// ---------------------------------------------------------------------------
// The estimate from the tallies
// ---------------------------------------------------------------------------

struct EstimateCase {
  const char* reason;
  CPairTallies tallies;
  double rsq;
  // The pass that meets the stopping rule writes no line, so 76 passes show 75 lines, while a run
  // ended by the cap shows all 1000. Zero is expected where nDH is 0, as the EM is not needed
  // then.
  int traceLines;  // "EM:" lines written with verbose
};

CPairTallies Tallies(int h11, int h12, int h21, int h22, int nDH, int nN = 0) {
  CPairTallies t;
  t.h11 = h11;
  t.h12 = h12;
  t.h21 = h21;
  t.h22 = h22;
  t.nDH = nDH;
  t.nN = nN;
  return t;
}

// The path depends on nDH. At 0, a SNP showing one allele gives r2 0 and other tallies are used as
// direct counts, both without EM. Above 0 the EM runs even if the direct counts are monomorphic:
// h11 = 1 with one double heterozygote ends at r2 = 1, not 0.
TEST(PairwiseLD, EstimateFromTalliesFollowsTheEmToTheBit) {
  // The r2 values were computed independently in double precision with the
  // C library's log, in the same order of operations.
  const std::vector<EstimateCase> cases = {
      {"no samples at all", Tallies(0, 0, 0, 0, 0, 8), 0, 0},
      {"snp1 shows A1 only and nothing is unresolved", Tallies(4, 2, 0, 0, 0), 0, 0},
      {"snp2 shows B2 only and nothing is unresolved", Tallies(0, 3, 0, 5, 0), 0, 0},
      {"monomorphic direct counts still go through the EM with a double heterozygote",
       Tallies(1, 0, 0, 0, 1), 1, 4},
      {"direct count without EM", Tallies(1, 3, 4, 0, 0), 0.6, 0},
      {"self comparison: four passes, three trace lines", Tallies(6, 0, 0, 6, 4), 1, 3},
      {"only double heterozygotes: stops on the second pass", Tallies(0, 0, 0, 0, 5), 0, 1},
      {"EM of 76 passes", Tallies(5, 4, 4, 3, 7), 0.005068815174469582, 75},
      {"EM of 770 passes", Tallies(27, 14, 6, 1, 14), 0.0040222130056604861, 769},
      {"EM stopped by the cap of 1000 passes", Tallies(12, 0, 60, 14, 6), 0.057060095699100227,
       1000},
  };
  for (const EstimateCase& c : cases) {
    EXPECT_EQ(orvsnp::EstimateRsq(c.tallies, false), c.rsq) << c.reason;
    double verboseRsq = -1;
    const std::string trace = CaptureStdout([&] { verboseRsq = orvsnp::EstimateRsq(c.tallies, true); });
    EXPECT_EQ(verboseRsq, c.rsq) << c.reason << ": verbose must not change the result";
    EXPECT_EQ(CountLinesStartingWith(trace, "EM:\t"), c.traceLines) << c.reason;
  }
}

TEST(PairwiseLD, EstimateTraceWritesTalliesThenEmPasses) {
  std::cout << std::fixed << std::setprecision(3);
  const std::string trace = CaptureStdout([] { orvsnp::EstimateRsq(Tallies(6, 0, 0, 6, 4, 2), true); });
  // cout is shared by the tests of this program, so the default format is put back; otherwise
  // fixed notation with 3 decimals would carry over into later output.
  std::cout.unsetf(std::ios::floatfield);
  std::cout.precision(6);
  // Within CaptureStdout the format is the one set above, fixed with 3 decimals.
  EXPECT_EQ(trace,
            "6\t0\t0\t6\t4\t2\n"
            "EM:\t1\t0.500\t0.000\t0.000\t0.500\t-13.865\n"
            "EM:\t2\t0.500\t0.000\t0.000\t0.500\t-13.863\n"
            "EM:\t3\t0.500\t0.000\t0.000\t0.500\t-13.863\n");
}

// ---------------------------------------------------------------------------
// Verbose trace of a whole call
// ---------------------------------------------------------------------------

TEST(PairwiseLD, VerboseSelfComparisonTraceIsExact) {
  const std::vector<G> genotypes = {{1, 1}, {1, 1}, {1, 1}, {1, 2}, {2, 1},
                                    {1, 2}, {1, 2}, {2, 2}, {2, 2}, {2, 2}};
  const CSnpData m = MakeSnp("m", genotypes);
  SampleIndexList samples = Samples(10);
  double rsq = -1;
  const std::string trace = CaptureStdout([&] { rsq = orvsnp::CalculateRS(m, m, samples, true); });
  const std::string dump =
      "snpID\tm\nseq\tNA\npos\t100\nallele1\t1\nallele2\t2\nmaf\t0.5000\n"
      "geno\t10\t 11 11 11 12 21 12 12 22 22 22\n";
  // Sums shows the running h11, h12, h21, h22 and nDH; nN appears only in the six-number line
  // after the samples. The EM values are printed here without decimals, so frequencies of about
  // 0.5 come out as 0 and -13.863 as -14.
  EXPECT_EQ(trace, dump + dump +
                       "s0\t(1,1)\t(1,1)\t0 0\tSums:\t2, 0, 0, 0, 0\n"
                       "s1\t(1,1)\t(1,1)\t0 0\tSums:\t4, 0, 0, 0, 0\n"
                       "s2\t(1,1)\t(1,1)\t0 0\tSums:\t6, 0, 0, 0, 0\n"
                       "s3\t(1,2)\t(1,2)\t0 0\tSums:\t6, 0, 0, 0, 1\n"
                       "s4\t(2,1)\t(2,1)\t0 0\tSums:\t6, 0, 0, 0, 2\n"
                       "s5\t(1,2)\t(1,2)\t0 0\tSums:\t6, 0, 0, 0, 3\n"
                       "s6\t(1,2)\t(1,2)\t0 0\tSums:\t6, 0, 0, 0, 4\n"
                       "s7\t(2,2)\t(2,2)\t0 0\tSums:\t6, 0, 0, 2, 4\n"
                       "s8\t(2,2)\t(2,2)\t0 0\tSums:\t6, 0, 0, 4, 4\n"
                       "s9\t(2,2)\t(2,2)\t0 0\tSums:\t6, 0, 0, 6, 4\n"
                       "6\t0\t0\t6\t4\t0\n"
                       "EM:\t1\t0\t0\t0\t0\t-14\n"
                       "EM:\t2\t0\t0\t0\t0\t-14\n"
                       "EM:\t3\t0\t0\t0\t0\t-14\n");
  EXPECT_EQ(rsq, 1);
}

TEST(PairwiseLD, VerboseTraceShowsNoCallsAndPhaseFlags) {
  const CSnpData a = MakeSnp("a", {{1, 2, true}, {0, 0}}, 1, 2);
  const CSnpData b = MakeSnp("b", {{2, 1, true}, {1, 1}}, 1, 2);
  SampleIndexList samples = {{0, "kid"}, {1, "mum"}};
  const std::string trace = CaptureStdout([&] { orvsnp::CalculateRS(a, b, samples, true); });
  // Both genotypes are phased, 1 then 2 against 2 then 1, so the first haplotype is A1-B2 and the
  // second A2-B1: one each in h12 and h21.
  EXPECT_NE(trace.find("kid\t(1,2)\t(2,1)\t1 1\tSums:\t0, 1, 1, 0, 0\n"), std::string::npos) << trace;
  EXPECT_NE(trace.find("mum\t(0,0)\t(1,1)\t0 0\tSums:\t0, 1, 1, 0, 0\n"), std::string::npos) << trace;
  // The no-call of mum leaves the running sums alone and shows up as the 2 in the last column. The
  // leading newline ties the match to a whole line.
  EXPECT_NE(trace.find("\n0\t1\t1\t0\t0\t2\n"), std::string::npos) << trace;
}

TEST(PairwiseLD, QuietCallWritesNothing) {
  // Two unphased double heterozygotes make the EM run, so silence is checked for the tallying and
  // for the EM passes.
  const CSnpData a = MakeSnp("a", {{1, 2}, {1, 2}, {1, 1}});
  SampleIndexList samples = Samples(3);
  EXPECT_EQ(CaptureStdout([&] { orvsnp::CalculateRS(a, a, samples); }), "");
}

// ---------------------------------------------------------------------------
// Failures
// ---------------------------------------------------------------------------

struct FailureCase {
  const char* reason;
  CSnpData snp1;
  CSnpData snp2;
  SampleIndexList samples;
  std::string message;
};

// The logic error needs snp2 homozygous for a code that is neither label; the same at snp1 is
// tallied, as PairCases shows. For positions snp1 is checked first: position 2 lies beyond both
// rs1 and rs2, and the message names rs1.
TEST(PairwiseLD, FailsWithExactMessages) {
  const std::string logicError = "logic error in determining haplotypes\n";
  const std::vector<FailureCase> cases = {
      {"snp1 homozygous A1, snp2 homozygous for a third code",
       MakeSnp("a", {{1, 1}}, 1, 2), MakeSnp("b", {{3, 3}}, 1, 2), Samples(1), logicError},
      {"snp1 homozygous A2, snp2 homozygous for a third code",
       MakeSnp("a", {{2, 2}}, 1, 2), MakeSnp("b", {{3, 3}}, 1, 2), Samples(1), logicError},
      {"snp1 heterozygous, snp2 homozygous for a third code",
       MakeSnp("a", {{1, 2}}, 1, 2), MakeSnp("b", {{4, 4}}, 1, 2), Samples(1), logicError},
      {"failure after earlier samples were tallied",
       MakeSnp("a", {{1, 1}, {1, 2}, {1, 1}}, 1, 2), MakeSnp("b", {{1, 1}, {1, 2}, {3, 3}}, 1, 2),
       Samples(3), logicError},
      {"a position beyond the genotypes of snp2",
       MakeSnp("a", {{1, 1}, {1, 2}, {2, 2}, {1, 1}, {1, 2}, {1, 1}, {2, 2}, {1, 1}}),
       MakeSnp("rs3", {{1, 1}, {1, 2}, {2, 2}, {1, 1}, {1, 2}}), {{0, "p"}, {7, "q"}, {2, "r"}},
       "Sample position 7 is not below the 5 genotypes of SNP rs3"},
      {"a position beyond the genotypes of snp1 is named for snp1",
       MakeSnp("rs1", {{1, 1}, {1, 2}}), MakeSnp("rs2", {{1, 1}, {1, 2}}), {{2, "p"}},
       "Sample position 2 is not below the 2 genotypes of SNP rs1"},
      {"a SNP without genotypes",
       MakeSnp("a", {{1, 1}}), CSnpData("empty", "NA", 5), Samples(1),
       "Sample position 0 is not below the 0 genotypes of SNP empty"},
  };
  for (FailureCase c : cases) {
    EXPECT_EQ(FailureOf([&] { orvsnp::CalculateRS(c.snp1, c.snp2, c.samples); }), c.message)
        << c.reason;
    EXPECT_EQ(FailureOf([&] { orvsnp::TallyPair(c.snp1, c.snp2, c.samples, false); }), c.message)
        << c.reason;
  }
}

TEST(PairwiseLD, TwoArgumentFormFailsWhenSnp2IsShorter) {
  const CSnpData a = MakeSnp("a", {{1, 1}, {1, 2}, {2, 2}, {1, 1}, {1, 2}});
  const CSnpData b = MakeSnp("b", {{1, 1}, {1, 2}, {2, 2}});
  // The two-argument form covers positions 0 to 4 here. Position 3 is already out of range for b,
  // yet the message names 4, the highest one.
  EXPECT_EQ(FailureOf([&] { orvsnp::CalculateRS(a, b); }),
            "Sample position 4 is not below the 3 genotypes of SNP b");
}

TEST(PairwiseLD, PositionCheckComesBeforeAnyTrace) {
  const CSnpData a = MakeSnp("a", {{1, 1}, {1, 2}});
  const CSnpData b = MakeSnp("b", {{1, 1}});
  SampleIndexList samples = Samples(2);
  std::string message;
  const std::string trace = CaptureStdout([&] {
    // FailureOf sits inside the capture, so the exception becomes a message before it can leave
    // the captured code. Position 0 is valid for both SNPs, so a check made sample by sample would
    // already have written some trace.
    message = FailureOf([&] { orvsnp::CalculateRS(a, b, samples, true); });
  });
  EXPECT_EQ(message, "Sample position 1 is not below the 1 genotypes of SNP b");
  EXPECT_EQ(trace, "");
}

}  // namespace
