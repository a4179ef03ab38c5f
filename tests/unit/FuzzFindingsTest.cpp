// Inputs that fuzzing found to break the readers, as plain regression tests
// (their bytes are in fuzz/corpus too, where the replay runs them through the
// fuzz drivers).
#include <gtest/gtest.h>

#include <string>

#include "RunBinary.h"
#include "SnpData/readers/LinkageTokens.h"
#include "SnpData/SnpData.h"

namespace {

// A .ped file whose records do not follow its lines: the second record takes
// the first two items of the third line, so the third record (a repeat of the
// key (1, 1)) starts mid-line and its codes sit on the last, unterminated
// line. The fast reading once wrote that record's codes past the end of the
// genotype vectors. Three lines give three entries; the repeat's genotype
// lands at entry 2, which no sample points to.
TEST(FuzzFindings, PedRecordsAcrossLinesStayWithinTheLineCount) {
  ScratchDir dir;
  dir.Write("panel.ped",
            "F i1 0 0 F i1 0 0 1 1 1 1 1 1 0 0 1 1\n"
            "F i2 0 0 1 1 1 i1 0 0 F i1 0 0 1 1 F dad 0 0 1 1 1 1\n"
            "F mum 0 ");
  dir.Write("panel.info",
            "1 1\xff\xff\xff\xff\xff\xff"
            "F dad 0 0  11 1 1\nF mum 0t\td dad mum 1 1 1 1 0 ");

  orvsnp::CSnpPanel panel;
  panel.Read(dir.PathOf("panel.ped"), dir.PathOf("panel.info"));
  ASSERT_EQ(panel.snp.size(), 1u);
  EXPECT_EQ(panel.snp[0].snpID, "1");
  EXPECT_EQ(panel.snp[0].pos, 1.0);
  ASSERT_EQ(panel.snp[0].geno.size(), 3u);
  EXPECT_EQ(panel.snp[0].geno[0].hap1, 0);
  EXPECT_EQ(panel.snp[0].geno[1].hap2, 0);
  EXPECT_EQ(panel.snp[0].geno[2].hap1, 1);
  EXPECT_EQ(panel.snp[0].geno[2].hap2, 1);
  ASSERT_EQ(panel.sample.size(), 2u);
  EXPECT_EQ(panel.sample.at(orvsnp::SampleKey("F", "i1")).index, 0);
  EXPECT_EQ(panel.sample.at(orvsnp::SampleKey("1", "1")).index, 1);
  EXPECT_EQ(panel.sample.at(orvsnp::SampleKey("1", "1")).fatherID, "1");

  orvsnp::CSnpPanel stream;
  orvsnp::linkage::ReadInfoFileStream(stream, dir.PathOf("panel.info"), "NA");
  orvsnp::linkage::ReadPedFileStream(stream, dir.PathOf("panel.ped"));
  ASSERT_EQ(stream.snp.size(), 1u);
  ASSERT_EQ(stream.snp[0].geno.size(), 3u);
  EXPECT_EQ(stream.snp[0].geno[2].hap1, 1);
  EXPECT_EQ(stream.sample.size(), 2u);
}

}  // namespace
