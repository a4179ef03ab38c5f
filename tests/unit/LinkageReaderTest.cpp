// Reading linkage-format panels: samples, genotypes, alleles and SNP order
// from .ped and .info files, and every failure of the reader.
#include <gtest/gtest.h>

#include <iomanip>
#include <sstream>
#include <string>

#include "RunBinary.h"
#include "SnpData/SnpData.h"

using orvsnp::CFailure;
using orvsnp::CSnpPanel;

namespace {

// An allele code as the unsigned byte it is stored as.
int Code(char code) { return static_cast<unsigned char>(code); }

// One line per SNP: seq, name, position, alleles, maf, then its genotypes.
std::string RenderSnps(const CSnpPanel& panel) {
  std::ostringstream text;
  for (const orvsnp::CSnpData& record : panel.snp) {
    text << record.seq << " " << record.snpID << " " << std::fixed << std::setprecision(1)
         << record.pos << " a1=" << Code(record.allele1) << " a2=" << Code(record.allele2)
         << " maf=" << std::setprecision(4) << record.maf << " |";
    for (const orvsnp::CGenotype& g : record.geno)
      text << " " << Code(g.hap1) << Code(g.hap2) << (g.phased ? "p" : "");
    text << "\n";
  }
  return text.str();
}

// One line per sample in map order: key, parents, sex, phenotype, index.
std::string RenderSamples(const CSnpPanel& panel) {
  std::ostringstream text;
  for (const auto& entry : panel.sample) {
    const orvsnp::CSampleData& s = entry.second;
    text << entry.first.first << "/" << entry.first.second << " id=" << s.familyID << "/"
         << s.individualID << " parents=" << s.fatherID << "," << s.motherID
         << " sex=" << s.sex << " pheno=" << s.phenotype << " index=" << s.index << "\n";
  }
  return text.str();
}

// The message of the failure that reading ped/info in dir raises, or "" when
// it reads.
std::string ReadFailure(const ScratchDir& dir) {
  CSnpPanel panel;
  try {
    panel.Read(dir.PathOf("p.ped"), dir.PathOf("p.info"));
  } catch (const CFailure& failure) {
    return failure.what();
  }
  return "";
}

const char* const kMissing = nullptr;

}  // namespace

TEST(LinkageReader, ReadsTriosFoundersBlankLinesRepeatedKeyAndMinusNinePhenotype) {
  CSnpPanel panel;
  panel.Read(TestDataPath("linkage/panel.ped"), TestDataPath("linkage/panel.info"));

  // Six records in eight lines (two blank) give six genotype entries per
  // SNP, one per record; the blank line inside the file shifts no index,
  // the repeated FAM2/U1 keeps its first record (index 3) while the repeat
  // still fills entry 4, and the -9 phenotypes leave their records'
  // genotypes in place.
  EXPECT_EQ(RenderSamples(panel),
            "FAM1/C1 id=FAM1/C1 parents=F1,M1 sex=1 pheno=- index=2\n"
            "FAM1/F1 id=FAM1/F1 parents=0,0 sex=1 pheno=1 index=0\n"
            "FAM1/M1 id=FAM1/M1 parents=0,0 sex=2 pheno=1 index=1\n"
            "FAM2/U1 id=FAM2/U1 parents=0,0 sex=2 pheno=2 index=3\n"
            "FAM3/U2 id=FAM3/U2 parents=0,0 sex=1 pheno=- index=5\n");
  // Sorted by position (1000, 2.5E3, 1.5e6), genotype columns moved along
  // from .info order; the repeat's genotypes count in the allele tallies.
  EXPECT_EQ(RenderSnps(panel),
            "NA rs3 1000.0 a1=2 a2=1 maf=0.4000 | 00 22 22 21 11 12\n"
            "NA rs2 2500.0 a1=3 a2=4 maf=0.3000 | 33 34 33 44 33 00\n"
            "NA rs10 1500000.0 a1=1 a2=2 maf=0.3333 | 12 11 11 22 11 12\n");
  EXPECT_TRUE(panel.haplo.empty());
}

TEST(LinkageReader, NamedReadSetsSequenceAndReplacesEarlierContents) {
  CSnpPanel panel;
  panel.Read(TestDataPath("linkage/panel.ped"), TestDataPath("linkage/panel.info"));
  ScratchDir dir;
  dir.Write("p.info", "x 5\n");
  dir.Write("p.ped", "F A 0 0 1 2 1 2\n");
  panel.Read(dir.PathOf("p.ped"), dir.PathOf("p.info"), "chr7");
  EXPECT_EQ(RenderSnps(panel), "chr7 x 5.0 a1=1 a2=2 maf=0.5000 | 12\n");
  EXPECT_EQ(RenderSamples(panel), "F/A id=F/A parents=0,0 sex=1 pheno=2 index=0\n");
}

// Sex and phenotype are whole tokens keeping their first character: single
// characters read as they always did, and longer entries no longer shift the
// allele codes.
TEST(LinkageReader, SexAndPhenotypeTokensKeepFirstCharacterWithoutShiftingCodes) {
  const struct {
    const char* items;
    char sex;
    char phenotype;
  } cases[] = {
      {"1 2", '1', '2'},   {"2 0", '2', '0'},   {"1 -9", '1', '-'},
      {"-9 -9", '-', '-'}, {"F affected", 'F', 'a'}, {"0\t\t1", '0', '1'},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.items);
    ScratchDir dir;
    dir.Write("p.info", "s1 10\ns2 20\n");
    dir.Write("p.ped", std::string("F A 0 0 ") + c.items + " 1 2 3 3\n");
    CSnpPanel panel;
    panel.Read(dir.PathOf("p.ped"), dir.PathOf("p.info"));
    const orvsnp::CSampleData& s = panel.sample.at({"F", "A"});
    EXPECT_EQ(s.sex, c.sex);
    EXPECT_EQ(s.phenotype, c.phenotype);
    EXPECT_EQ(RenderSnps(panel),
              "NA s1 10.0 a1=1 a2=2 maf=0.5000 | 12\n"
              "NA s2 20.0 a1=3 a2=0 maf=0.0000 | 33\n");
  }
}

// Files that read, each showing one rule of the token streams.
TEST(LinkageReader, TokenStreamRules) {
  const struct {
    const char* reason;
    const char* info;
    const char* ped;
    const char* snps;
    const char* samples;
  } cases[] = {
      {"codes keep their low 8 bits, unchecked (258 -> 2, 513 -> 1, 65535 -> 255)", "s 1\nt 2\n",
       "F A 0 0 1 1 258 1 65535 65535\nF B 0 0 1 1 513 2 65535 0\n",
       "NA s 1.0 a1=2 a2=1 maf=0.5000 | 21 12\nNA t 2.0 a1=255 a2=0 maf=0.0000 | 255255 2550\n",
       "F/A id=F/A parents=0,0 sex=1 pheno=1 index=0\nF/B id=F/B parents=0,0 sex=1 pheno=1 "
       "index=1\n"},
      {"last .info record without a line feed is taken; tabs and blanks alike", "a\t7\nb 3",
       "F A 0 0 1 1 1 1 2 2",
       "NA b 3.0 a1=2 a2=0 maf=0.0000 | 22\nNA a 7.0 a1=1 a2=0 maf=0.0000 | 11\n",
       "F/A id=F/A parents=0,0 sex=1 pheno=1 index=0\n"},
      {".info reading stops at a position that is not a number (with a warning)",
       "a 1\nb x\nc 3\n",
       "F A 0 0 1 1 1 2\n", "NA a 1.0 a1=1 a2=2 maf=0.5000 | 12\n",
       "F/A id=F/A parents=0,0 sex=1 pheno=1 index=0\n"},
      {"a third token on an .info line is the next record's name", "a 1 b\n2\n",
       "F A 0 0 1 1 1 2 2 2\n",
       "NA a 1.0 a1=1 a2=2 maf=0.5000 | 12\nNA b 2.0 a1=2 a2=0 maf=0.0000 | 22\n",
       "F/A id=F/A parents=0,0 sex=1 pheno=1 index=0\n"},
      {"a last .ped record cut within its six items is ignored", "s 1\n",
       "F A 0 0 1 1 1 2\nF B 0 0 1\n", "NA s 1.0 a1=1 a2=2 maf=0.5000 | 12\n",
       "F/A id=F/A parents=0,0 sex=1 pheno=1 index=0\n"},
      {"a record split over two lines still reads; lines only bound the count", "s 1\nt 2\n",
       "F A 0 0 1 1 1 2\n 2 2\nF B 0 0 2 2 1 1 2 2\n",
       "NA s 1.0 a1=1 a2=2 maf=0.2500 | 12 11\nNA t 2.0 a1=2 a2=0 maf=0.0000 | 22 22\n",
       "F/A id=F/A parents=0,0 sex=1 pheno=1 index=0\nF/B id=F/B parents=0,0 sex=2 pheno=2 "
       "index=1\n"},
      {"a SNP with only no-calls has maf 0 and no alleles", "s 1\n", "F A 0 0 1 1 0 0\n",
       "NA s 1.0 a1=0 a2=0 maf=0.0000 | 00\n", "F/A id=F/A parents=0,0 sex=1 pheno=1 index=0\n"},
      {"SNPs at a tied position sort by name, their genotypes moving with them",
       "z 5\ny 5\nx 4\n", "F A 0 0 1 1 1 1 2 2 3 3\n",
       "NA x 4.0 a1=3 a2=0 maf=0.0000 | 33\nNA y 5.0 a1=2 a2=0 maf=0.0000 | 22\n"
       "NA z 5.0 a1=1 a2=0 maf=0.0000 | 11\n",
       "F/A id=F/A parents=0,0 sex=1 pheno=1 index=0\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    ScratchDir dir;
    dir.Write("p.info", c.info);
    dir.Write("p.ped", c.ped);
    CSnpPanel panel;
    panel.Read(dir.PathOf("p.ped"), dir.PathOf("p.info"));
    EXPECT_EQ(RenderSnps(panel), c.snps);
    EXPECT_EQ(RenderSamples(panel), c.samples);
  }
}

TEST(LinkageReader, EveryFailureWithItsText) {
  const std::string kNoSample =
      "@/p.ped: no sample record (six pedigree items and the allele codes) could be read";
  const struct {
    const char* reason;
    const char* info;  // kMissing: no such file
    const char* ped;
    std::string expected;  // "@" stands for the scratch directory
  } cases[] = {
      {"no .info file", kMissing, "F A 0 0 1 1 1 2\n",
       "Can not open info file :@/p.info, make sure the file exist.\n"
       "@/p.info: No such file or directory"},
      {"empty .info file", "", "F A 0 0 1 1 1 2\n",
       "Invalid info file format!\n@/p.info: the file holds no SNP record (a name and a position)"},
      {".info file starting with a header line", "name pos\ns 1\n", "F A 0 0 1 1 1 2\n",
       "Invalid info file format!\n"
       "@/p.info: line 1: \"name pos\" is not a full SNP record (a name and a position)"},
      {"an .info position of 2^53", "s 9007199254740992\n", "F A 0 0 1 1 1 2\n",
       "Invalid info file format!\n@/p.info: line 1: the position of SNP s is 2^53 or more in "
       "magnitude, where distinct positions merge"},
      {"an .info position beyond 2^53 after others", "r 1\ns 2.5\nt -9007199254740993\n",
       "F A 0 0 1 1 1 2 1 2 1 2\n",
       "Invalid info file format!\n@/p.info: line 3: the position of SNP t is 2^53 or more in "
       "magnitude, where distinct positions merge"},
      {"no .ped file", "s 1\n", kMissing,
       "Can not open ped file :@/p.ped, make sure the file exist.\n"
       "@/p.ped: No such file or directory"},
      {"empty .ped file", "s 1\n", "", "Invalid ped file format!\n" + kNoSample},
      {".ped file of blank lines only", "s 1\n", "\n  \n\t\n",
       "Invalid ped file format!\n" + kNoSample},
      {"last record holds five codes for three SNPs", "a 1\nb 2\nc 3\n",
       "F A 0 0 1 1 1 1 2 2 3 3\nF B 0 0 1 1 1 1 2 2 3\n",
       "Ped file and info file do not match\n@/p.ped: line 2: sample F B, SNP c (column 3 of the "
       ".info file): the file ends where an allele code is expected"},
      {"code too large for 16 bits", "s 1\n", "F A 0 0 1 1 1 65536\n",
       "Ped file and info file do not match\n@/p.ped: line 1: sample F A, SNP s (column 1 of the "
       ".info file): allele code \"65536\" is not a number from 0 to 65535"},
      {"a nucleotide letter as code, with a hint", "s 1\n", "F A 0 0 1 1 A C\n",
       "Ped file and info file do not match\n@/p.ped: line 1: sample F A, SNP s (column 1 of the "
       ".info file): allele code \"A\" is not a number from 0 to 65535 (alleles are coded 0 for "
       "missing and 1 to 4 for A, C, G, T; recode letters first, e.g. plink --recode 12)"},
      {"negative code", "s 1\n", "F A 0 0 1 1 1 -1\n",
       "Ped file and info file do not match\n@/p.ped: line 1: sample F A, SNP s (column 1 of the "
       ".info file): allele code \"-1\" is not a number from 0 to 65535"},
      {"record with too few codes before the next record", "a 1\nb 2\n",
       "F A 0 0 1 1 1 1\nF B 0 0 1 1 1 1 2 2\n",
       "Ped file and info file do not match\n@/p.ped: line 2: sample F A, SNP b (column 2 of the "
       ".info file): allele code \"F\" is not a number from 0 to 65535"},
      {"third allele in a later hap1", "s 1\n", "F A 0 0 1 1 1 2\nF B 0 0 1 1 3 1\n",
       "Unexpected value for first allele\n@/p.ped: SNP s shows more than two different alleles"},
      {"third allele in the hap2 after hap1 brought the second", "s 1\n",
       "F A 0 0 1 1 1 1\nF B 0 0 1 1 2 3\n",
       "inconsistent alleles found\n@/p.ped: SNP s shows more than two different alleles"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    ScratchDir dir;
    if (c.info != kMissing) dir.Write("p.info", c.info);
    if (c.ped != kMissing) dir.Write("p.ped", c.ped);
    std::string expected = c.expected;
    for (size_t at = expected.find('@'); at != std::string::npos; at = expected.find('@', at))
      expected.replace(at, 1, dir.Path());
    EXPECT_EQ(ReadFailure(dir), expected);
  }
}

// The .info file is read first, so its failure wins over a missing .ped.
TEST(LinkageReader, InfoFailureComesBeforeMissingPed) {
  ScratchDir dir;
  dir.Write("p.info", "header only\n");
  EXPECT_EQ(ReadFailure(dir), "Invalid info file format!\n" + dir.PathOf("p.info") +
                                  ": line 1: \"header only\" is not a full SNP record (a name "
                                  "and a position)");
}
