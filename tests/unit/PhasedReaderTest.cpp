// Readers of phased-haplotype panels (Broad and Oxford layouts): what they
// store, and their failures as the program reports them.
#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

#include "PhasedPanelFixtures.h"
#include "RunBinary.h"
#include "SnpData/SnpData.h"

namespace {

using namespace phased_fixtures;
using orvsnp::CSnpPanel;

// One "xy " group per sample, first chromosome first. The first character is wrapped in a string
// because adding two chars would give an integer.
std::string Pairs(const orvsnp::HaplotypeData& record) {
  std::string text;
  for (const orvsnp::Haplotype& h : record.haps) text += std::string(1, h.hap1) + h.hap2 + " ";
  return text;
}

TEST(PhasedReaderStore, BroadReadsFlagsPositionsAndAllelesGluedOrSpaced) {
  ScratchDir dir;
  // The first position does not fit in 32 bits, the second is negative, and the columns are split
  // once by blanks and once by tabs.
  dir.Write("p.snps", "rs1 5000000000 1 0\nrs2\t-7\t0\t1");  // no final line break
  // After the label and one more field comes one character per SNP, and two lines make one sample.
  // In "TCa" the T is that field, C belongs to rs1 and a to rs2, so the first sample reads A/C at
  // rs1 and h/a at rs2.
  dir.Write("p.haps", "s1 T A h\ns1 TCa\ns2 X C a\ns2 T A h\n");
  CSnpPanel panel;
  panel.BroadRead(dir.PathOf("p.haps"), dir.PathOf("p.snps"));
  ASSERT_EQ(panel.haplo.size(), 2u);
  const orvsnp::HaplotypeData& rs1 = panel.haplo[0];
  const orvsnp::HaplotypeData& rs2 = panel.haplo[1];
  EXPECT_EQ(rs1.snpID, "rs1");
  EXPECT_EQ(rs1.pos, 5000000000LL);
  EXPECT_EQ(rs1.isTarget, 1);
  EXPECT_EQ(rs1.isPredictor, 0);
  EXPECT_EQ(rs2.pos, -7);
  EXPECT_EQ(rs2.isTarget, 0);
  EXPECT_EQ(rs2.isPredictor, 1);
  // 'h' is stored as the missing '0'; any other character as read.
  EXPECT_EQ(Pairs(rs1), "AC CA ");
  EXPECT_EQ(Pairs(rs2), "0a a0 ");
  // A and C are each seen twice, and the tie keeps A, which was met first; the frequency is 2 of
  // 4.
  EXPECT_EQ(rs1.allele1, 'A');
  EXPECT_EQ(rs1.allele2, 'C');
  EXPECT_DOUBLE_EQ(rs1.maf, 0.5);
  EXPECT_EQ(rs2.allele1, 'a');
  // Missing entries are not counted, so the two a's are the only alleles and rs2 is monomorphic.
  EXPECT_DOUBLE_EQ(rs2.maf, 0);
}

TEST(PhasedReaderStore, BroadSampleCountIsHalfTheLinesBlankOnesIncluded) {
  ScratchDir dir;
  dir.Write("p.snps", "rs1 100 1 1\n");
  // Five lines: the fifth is never read, although it has no allele.
  dir.Write("odd.haps", "s1 T A\ns1 T C\ns2 T C\ns2 T C\ns3 T\n");
  // Two trailing blank lines: a third sample that is never reached.
  dir.Write("blank.haps", "s1 T A\ns1 T C\ns2 T C\ns2 T C\n\n\n");
  // A blank second line: the sample's second chromosome stays missing.
  dir.Write("half.haps", "s1 T A\ns1 T C\ns2 T C\n\n");
  CSnpPanel odd, blank, half;
  // The line counts 5, 6 and 4 give 2, 3 and 2 samples, because the halving drops a remainder.
  odd.BroadRead(dir.PathOf("odd.haps"), dir.PathOf("p.snps"));
  blank.BroadRead(dir.PathOf("blank.haps"), dir.PathOf("p.snps"));
  half.BroadRead(dir.PathOf("half.haps"), dir.PathOf("p.snps"));
  EXPECT_EQ(Pairs(odd.haplo[0]), "AC CC ");
  EXPECT_EQ(Pairs(half.haplo[0]), "AC C0 ");
  EXPECT_EQ(Pairs(blank.haplo[0]), "AC CC 00 ");
  EXPECT_EQ(blank.haplo[0].allele1, 'C');
  // One A among four called alleles gives 0.25. Counting the two missing entries of the third
  // sample would give 1/6.
  EXPECT_DOUBLE_EQ(blank.haplo[0].maf, 0.25);
}

TEST(PhasedReaderStore, OxfordNamesByPositionFlagsAllAndRecodesZero) {
  ScratchDir dir;
  // The first line is a header. Two SNPs share position 500 on purpose, since the name is built
  // from the position alone and so need not be unique.
  dir.Write("p.snps", "position 0 1\n500 C G\n500 A T\n700 G T\n");
  // There is no label here: each line is one chromosome with a code per SNP, and two lines make a
  // sample.
  dir.Write("p.haps", "0 1 1\n011\n1 1 1\n0 0 1\n");
  CSnpPanel panel;
  panel.OxfordRead(dir.PathOf("p.haps"), dir.PathOf("p.snps"));
  ASSERT_EQ(panel.haplo.size(), 3u);
  EXPECT_EQ(panel.haplo[0].snpID, "SNP.No.500");
  EXPECT_EQ(panel.haplo[1].snpID, "SNP.No.500");
  EXPECT_EQ(panel.haplo[2].snpID, "SNP.No.700");
  for (const orvsnp::HaplotypeData& record : panel.haplo) {
    EXPECT_EQ(record.isTarget, 1);
    EXPECT_EQ(record.isPredictor, 1);
  }
  // Code 0 is stored as '2' and code 1 stays '1', because a stored '0' means missing. The first
  // column reads 0, 0, 1, 0 down the lines and so becomes 22 12.
  EXPECT_EQ(Pairs(panel.haplo[0]), "22 12 ");
  EXPECT_EQ(Pairs(panel.haplo[1]), "11 12 ");
  // Coded 1 on every chromosome: monomorphic.
  EXPECT_EQ(Pairs(panel.haplo[2]), "11 11 ");
  EXPECT_EQ(panel.haplo[2].allele1, '1');
  EXPECT_DOUBLE_EQ(panel.haplo[2].maf, 0);
  // '1' occurs once among the four chromosomes of the first SNP, so the minor frequency is 1/4.
  EXPECT_DOUBLE_EQ(panel.haplo[0].maf, 0.25);
}

// One run of the program on a one-panel parameter file.
struct ReaderCase {
  const char* reason;
  const char* format;
  int twoPanelCoverage;
  const char* snps;  // nullptr: the file is not there
  const char* haps;  // nullptr: the file is not there
  // Decides how err is compared: with 0 the whole error output must equal it, otherwise it is only
  // the start of that output.
  int status;
  // For a successful run this is either empty or a complete warning, since a SNP list cut short by
  // a bad line still lets the run go on.
  std::string err;
  std::string table;  // empty: no table is written
};

// rs1 is a target only and rs2 a predictor only; the haplotype files below
// give them the same pattern (A/C at rs1 where G/T at rs2), so rs2 predicts
// rs1 with r2 1.
const char* const TARGET_AND_PREDICTOR = "rs1 100 1 0\nrs2 200 0 1\n";
// HEADER7 is turned into a std::string first so that + joins text; the literals after it are part
// of the same row.
const std::string RS2_PREDICTS_RS1 =
    std::string(HEADER7) + "rs1\t100\trs2\t200\tNo need of 2nd predictor\tNA\t1\n";
// Expected both when rs1 is the only SNP read and when the haplotype file yields no sample, which
// leaves rs2 without any association to rs1.
const std::string LONE_RS1 =
    std::string(HEADER7) + "rs1\t100\tNo enough neighbor\tNA\tNo enough neighbor\tNA\t0\n";
// Both SNPs are flagged as target and predictor here, and each is reported as its own predictor.
const std::string SELF_RS1_RS2 = std::string(HEADER7) +
                                 "rs1\t100\trs1\t100\tNo need of 2nd predictor\tNA\t1\n"
                                 "rs2\t200\trs2\t200\tNo need of 2nd predictor\tNA\t1\n";
// Reported when the haplotype input ends before every counted sample has an allele at every SNP.
const std::string NO_MATCH = "Ped file and info file do not match\n";
// Reported when not one SNP could be read. A bad line after a good one only cuts the list short
// with a warning.
const std::string NO_RECORD = "Invalid info file format!\n";

// The number of lines sets how many samples are expected, and the layouts differ when the text
// then runs out. With two trailing blank lines the Broad cases still succeed, while Oxford's
// "0\n1\n\n\n" has four lines, hence two samples needing four codes, but holds only two and fails.
// A Broad line with just a label also fails, unlike a blank one. The pairs of snps and haps must
// therefore be changed together.
const ReaderCase READER_CASES[] = {
    {"Broad SNP file whose first line is a header yields no record", "Broad", 0,
     "name pos isTarget isPredictor\nrs1 100 1 1\n", "s1 T A\ns1 T C\n", 1, NO_RECORD, ""},
    {"Broad SNP file that is empty yields no record", "Broad", 0, "", "s1 T A\ns1 T C\n", 1,
     NO_RECORD, ""},
    {"Broad SNP line with letters for the position ends the list after rs1", "Broad", 0,
     "rs1 100 1 1\nrs2 abc 1 1\nrs3 300 1 1\n", "s1 T A\ns1 T C\ns2 T C\ns2 T A\n", 0,
     "warning: panel.snps: line 2: \"rs2 abc 1 1\" is not a full SNP record (a name, a position "
     "and two flags); reading stopped there with 1 SNPs read\n",
     LONE_RS1},
    {"Broad SNP file whose last line has no line break keeps that SNP", "Broad", 0,
     "rs1 100 1 1\nrs2 200 1 1", "s1 T A G\ns1 T C T\n", 0, "", SELF_RS1_RS2},
    {"Broad haplotype file of five lines: the fifth is never read", "Broad", 1, TARGET_AND_PREDICTOR,
     "s1 T A G\ns1 T A G\ns2 T C T\ns2 T C T\ns3 T\n", 0, "", RS2_PREDICTS_RS1},
    {"Broad alleles and field written together read as separated ones", "Broad", 1,
     TARGET_AND_PREDICTOR, "s1 T AG\ns1 T A G\ns2 TCT\ns2 T CT\n", 0, "", RS2_PREDICTS_RS1},
    {"Broad 'h' is missing and leaves its whole sample out", "Broad", 1, TARGET_AND_PREDICTOR,
     "s1 T A G\ns1 T A G\ns2 T C T\ns2 T C T\ns3 T A h\ns3 T A T\n", 0, "", RS2_PREDICTS_RS1},
    {"Broad two trailing blank lines add a sample that is never read", "Broad", 1,
     TARGET_AND_PREDICTOR, "s1 T A G\ns1 T A G\ns2 T C T\ns2 T C T\n\n\n", 0, "", RS2_PREDICTS_RS1},
    {"Broad haplotype file of one line has no sample, so no association", "Broad", 1,
     TARGET_AND_PREDICTOR, "s1 T A G\n", 0, "", LONE_RS1},
    {"Broad last line with one allele too few", "Broad", 0, "rs1 100 1 1\nrs2 200 1 1\n",
     "s1 T A G\ns1 T A G\ns2 T C T\ns2 T C\n", 1, NO_MATCH, ""},
    {"Broad line with a label only", "Broad", 0, "rs1 100 1 1\n", "s1 T A\ns1\n", 1, NO_MATCH, ""},
    {"Broad third allele character at a SNP", "Broad", 0, "rs1 100 1 1\n",
     "s1 T A\ns1 T C\ns2 T G\ns2 T A\n", 1, "Unexpected value for first allele\n", ""},
    {"Broad SNP file that cannot be opened", "Broad", 0, nullptr, "s1 T A\ns1 T C\n", 1,
     "Can not open info file :panel.snps, make sure the file exist.\n", ""},
    {"Broad haplotype file that cannot be opened", "Broad", 0, "rs1 100 1 1\n", nullptr, 1,
     "Can not open ped file :panel.haps, make sure the file exist.\n", ""},
    {"Oxford SNPs are named SNP.No.<position> and are all targets and predictors", "Oxford", 1,
     "position 0 1\n500 C G\n600 A T\n", "0 1\n0 1\n1 0\n1 0\n", 0, "",
     std::string(HEADER7) +
         "SNP.No.500\t500\tSNP.No.500\t500\tNo need of 2nd predictor\tNA\t1\n"
         "SNP.No.600\t600\tSNP.No.600\t600\tNo need of 2nd predictor\tNA\t1\n"},
    {"Oxford codes written together read as separated ones; an odd last line is never read",
     "Oxford", 1, "pos 0 1\n500 C G\n600 A T\n", "01\n0 1\n10\n1 0\n1\n", 0, "",
     std::string(HEADER7) +
         "SNP.No.500\t500\tSNP.No.500\t500\tNo need of 2nd predictor\tNA\t1\n"
         "SNP.No.600\t600\tSNP.No.600\t600\tNo need of 2nd predictor\tNA\t1\n"},
    {"Oxford header of a0 and a1 shifts the reading: no record", "Oxford", 0,
     "position a0 a1\n500 C G\n600 A T\n", "0 1\n0 1\n", 1, NO_RECORD, ""},
    {"Oxford SNP file that is empty has no header and no record", "Oxford", 0, "", "0\n1\n", 1,
     NO_RECORD, ""},
    {"Oxford two trailing blank lines: the extra sample runs out of input", "Oxford", 0,
     "pos 0 1\n500 C G\n", "0\n1\n\n\n", 1, NO_MATCH, ""},
    {"Oxford last line with one code too few", "Oxford", 0, "pos 0 1\n500 C G\n600 A T\n",
     "0 1\n0 1\n1 0\n1\n", 1, NO_MATCH, ""},
    {"Oxford haplotype file that cannot be opened", "Oxford", 0, "pos 0 1\n500 C G\n", nullptr, 1,
     "Can not open ped file :panel.haps, make sure the file exist.\n", ""},
};

TEST(PhasedReaderRun, ReadsOrFailsAsEachCaseExpects) {
  for (const ReaderCase& c : READER_CASES) {
    SCOPED_TRACE(c.reason);
    // A fresh directory for each case keeps a table.txt from an earlier run from satisfying or
    // breaking the checks below.
    ScratchDir dir;
    ParOptions par;
    par.format = c.format;
    par.twoPanelCoverage = c.twoPanelCoverage;
    // A null pointer leaves the file absent, whereas an empty string writes an empty file; the two
    // lead to different messages.
    if (c.snps != nullptr) dir.Write("panel.snps", c.snps);
    if (c.haps != nullptr) dir.Write("panel.haps", c.haps);
    const RunResult run = RunPar(dir, par.Text());
    EXPECT_EQ(run.status, c.status);
    // Standard output is the same for successful and failing runs, so the difference shows only in
    // the status, the error output and the table.
    EXPECT_EQ(run.out, RUN_PREAMBLE);
    if (c.status == 0) {
      EXPECT_EQ(run.err, c.err);
    } else {
      // The fixed message, then one line naming the file.
      ASSERT_EQ(run.err.substr(0, c.err.size()), c.err);
      // The assertion above has matched the whole message, so this start lies within the text and
      // substr cannot throw.
      const std::string added = run.err.substr(c.err.size());
      // rfind with start 0 can match only at the beginning, which makes it a prefix test. Either
      // input file may be the one named.
      EXPECT_TRUE(added.rfind("panel.snps: ", 0) == 0 || added.rfind("panel.haps: ", 0) == 0)
          << added;
      EXPECT_EQ(std::count(added.begin(), added.end(), '\n'), 1) << added;
    }
    // In the failing cases this also checks that the run stops before it creates the table.
    if (c.table.empty()) {
      EXPECT_FALSE(dir.Exists("table.txt"));
    } else {
      // Asserted, not just expected, because the next line reads the file.
      ASSERT_TRUE(dir.Exists("table.txt"));
      EXPECT_EQ(dir.Read("table.txt"), c.table);
    }
  }
}

}  // namespace
