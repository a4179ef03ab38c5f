// Panels assembled from a list of linkage file pairs, and the SNP order check.
#include <gtest/gtest.h>

#include "TestSupport.h"

#include <iomanip>
#include <iostream>
#include <sstream>
#include <string>
#include <utility>

#include "RunBinary.h"
#include "SnpData/SnpData.h"

using orvsnp::CExitRequest;
using orvsnp::CFailure;
using orvsnp::CSnpPanel;

namespace {

// One line per SNP: seq, name, position, alleles, maf, then its genotypes.
std::string RenderSnps(const CSnpPanel& panel) {
  std::ostringstream text;
  for (const orvsnp::CSnpData& record : panel.snp) {
    // Alleles and genotype codes are cast to int because char values such as 1 would print as
    // control characters. The precision switches between 0 decimals for the position and 4 for
    // maf, on a local stream, so the format of cout is untouched.
    text << record.seq << " " << record.snpID << " " << std::fixed << std::setprecision(0)
         << record.pos << " a1=" << int(record.allele1) << " a2=" << int(record.allele2)
         << " maf=" << std::setprecision(4) << record.maf << " |";
    for (const orvsnp::CGenotype& g : record.geno) text << " " << int(g.hap1) << int(g.hap2);
    text << "\n";
  }
  return text.str();
}

// Every "@" of text replaced by the directory's path.
std::string InDir(const ScratchDir& dir, std::string text) {
  for (size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at + 1)) {
    text.replace(at, 1, dir.Path());
    // Moves to the last character of the inserted path, so the next search starts behind it. For a
    // path of 8 characters put in at 5, at becomes 12 and the search resumes at 13; an @ within
    // the path is not expanded again.
    at += dir.Path().size() - 1;
  }
  return text;
}

// The first pair (sequence chrA) has samples F/A, F/B (phenotype -9) and G/C;
// the files of later pairs list them again, with changes named by the file.
void WriteFixtures(const ScratchDir& dir) {
  // The list cases start from this panel. A list without entries must leave it as it is; a list
  // with entries must replace it, beginning with its first pair.
  dir.Write("old.info", "old 1\n");
  dir.Write("old.ped", "X Y 0 0 1 1 4 4\n");
  dir.Write("base.info", "a1 100\na2 200\n");
  dir.Write("base.ped",
            "F A 0 0 1 1  1 2  3 3\n"
            "F B 0 0 2 -9  2 2  3 4\n"
            "G C 0 0 1 2  1 1  4 4\n");
  dir.Write("b.info", "b1 50\n");
  dir.Write("b.ped",
            "F A 0 0 1 1  1 1\n"
            "F B 0 0 2 -9  1 2\n"
            "G C 0 0 1 2  1 1\n");
  // c1 is listed first but lies at 300, behind c2 at 10. The expected panel thus shows that added
  // SNPs are sorted by position, while the genotype columns are matched in .info order.
  dir.Write("c.info", "c1 300\nc2 10\n");
  dir.Write("c.ped",
            "F A 0 0 1 1  3 3 1 2\n"
            "\n"
            "F B 0 0 2 -9  3 3 1 1\n"
            "G C 0 0 1 2  3 4 2 2\n");
  // Both alleles occur three times here and the first one met becomes allele1, so b1 is expected
  // with labels 2,1 where b.ped gives 1,2.
  dir.Write("shuffled.ped",
            "G C 0 0 1 2  2 2\n"
            "F A 0 0 1 1  1 1\n"
            "F B 0 0 2 -9  1 2\n");
  dir.Write("unknown.ped",
            "F A 0 0 1 1  1 1\n"
            "F B 0 0 2 -9  1 2\n"
            "G C 0 0 1 2  1 1\n"
            "H D 0 0 1 1  1 1\n");
  // All keys are known, so this file is not skipped as unknown.ped is; its four records against
  // three samples break the count check instead.
  dir.Write("repeat.ped",
            "F A 0 0 1 1  1 1\n"
            "F B 0 0 2 -9  1 2\n"
            "G C 0 0 1 2  1 1\n"
            "F A 0 0 1 1  1 1\n");
  dir.Write("cut.ped",
            "F A 0 0 1 1  1 1\n"
            "F B 0 0 2 -9  1 2\n"
            "G C 0 0 1 2");
  dir.Write("badcode.ped",
            "F A 0 0 1 1  1 1\n"
            "F B 0 0 2 -9  1 X\n"
            "G C 0 0 1 2  1 1\n");
  dir.Write("triallelic.ped",
            "F A 0 0 1 1  1 2\n"
            "F B 0 0 2 -9  3 1\n"
            "G C 0 0 1 2  1 1\n");
  // The records of b.ped with bare CR line ends; the resulting SNP must be the same, kB1.
  dir.Write("cr.ped", "F A 0 0 1 1  1 1\rF B 0 0 2 -9  1 2\rG C 0 0 1 2  1 1\r");
  dir.Write("empty.info", "");
}

// Read without a sequence name, the SNP gets NA. With only one allele seen, the second label is 0
// and maf is 0.
const char* const kOldPanel = "NA old 1 a1=4 a2=0 maf=0.0000 | 44\n";
const char* const kBasePanel =
    "chrA a1 100 a1=1 a2=2 maf=0.5000 | 12 22 11\n"
    "chrA a2 200 a1=3 a2=4 maf=0.5000 | 33 34 44\n";
const char* const kB1 = "chrB b1 50 a1=1 a2=2 maf=0.1667 | 11 12 11\n";

}  // namespace

TEST(PanelList, ListCases) {
  const struct {
    const char* reason;
    const char* list;      // nullptr: no list file
    std::string verbose;   // standard output with verbose
    std::string snps;      // the panel's SNPs afterwards, unless it fails
    std::string failure;   // "" unless the read fails
  } cases[] = {
      {"empty list: panel unchanged, only the entry count", "",
       "#  Panel consists of 0 entries\n", kOldPanel, ""},
      {"three entries with their SNP counts; a blank line in a later .ped is skipped",
       "chrA @/base.ped @/base.info\nchrB @/b.ped @/b.info\nchrC @/c.ped @/c.info\n",
       "#  Panel consists of 3 entries\n#    chrA:\t2\n#    chrB:\t1\n#    chrC:\t2\n",
       std::string(kBasePanel) + kB1 +
           "chrC c2 10 a1=1 a2=2 maf=0.5000 | 12 11 22\n"
           "chrC c1 300 a1=3 a2=4 maf=0.1667 | 33 33 34\n",
       ""},
      {"a record of the list cut short ends it", "chrA @/base.ped @/base.info\nchrB @/b.ped",
       "#  Panel consists of 1 entries\n#    chrA:\t2\n", kBasePanel, ""},
      {"later .ped in another sample order: stored by position",
       "chrA @/base.ped @/base.info chrB @/shuffled.ped @/b.info",
       "#  Panel consists of 2 entries\n#    chrA:\t2\n#    chrB:\t1\n",
       std::string(kBasePanel) + "chrB b1 50 a1=2 a2=1 maf=0.5000 | 22 11 12\n", ""},
      {"later .ped with an unknown sample: skipped",
       "chrA @/base.ped @/base.info\nchrB @/unknown.ped @/b.info\n",
       "#  Panel consists of 2 entries\n#    chrA:\t2\n#    chrB:\t0\n", kBasePanel, ""},
      {"later .ped that cannot be opened: skipped",
       "chrA @/base.ped @/base.info\nchrB @/none.ped @/b.info\nchrC @/c.ped @/c.info\n",
       "#  Panel consists of 3 entries\n#    chrA:\t2\n#    chrB:\t0\n#    chrC:\t2\n",
       std::string(kBasePanel) +
           "chrC c2 10 a1=1 a2=2 maf=0.5000 | 12 11 22\n"
           "chrC c1 300 a1=3 a2=4 maf=0.1667 | 33 33 34\n",
       ""},
      {"later .info without SNPs: nothing added",
       "chrA @/base.ped @/base.info\nchrB @/b.ped @/empty.info\n",
       "#  Panel consists of 2 entries\n#    chrA:\t2\n#    chrB:\t0\n", kBasePanel, ""},
      {"later .ped repeating a known sample", "chrA @/base.ped @/base.info\nchrB @/repeat.ped @/b.info\n",
       "", "", "(unsigned int)nSamples == sample.size()"},
      {"later .ped whose last record ends after its sixth item",
       "chrA @/base.ped @/base.info\nchrB @/cut.ped @/b.info\n", "", "",
       "(unsigned int)nSamples == sample.size()"},
      {"later .info that cannot be opened",
       "chrA @/base.ped @/base.info\nchrB @/b.ped @/none.info\n", "", "",
       "Can not open info file :@/none.info, make sure the file exist.\n"
       "@/none.info: No such file or directory"},
      {"later .ped with a code that is not a number",
       "chrA @/base.ped @/base.info\nchrB @/badcode.ped @/b.info\n", "", "",
       "Ped file and info file do not match\n@/badcode.ped: line 2: sample F B, SNP b1: an allele "
       "code is missing or not a number from 0 to 65535"},
      {"later .ped with a third allele",
       "chrA @/base.ped @/base.info\nchrB @/triallelic.ped @/b.info\n", "", "",
       "Unexpected value for first allele\n@/triallelic.ped: SNP b1 shows more than two different "
       "alleles"},
      {"first pair failing as the linkage reader does", "chrA @/b.ped @/base.info\n", "", "",
       "Ped file and info file do not match\n@/b.ped: line 2: sample F A, SNP a2 (column 2 of the "
       ".info file): allele code \"F\" is not a number from 0 to 65535"},
      {"list file that cannot be opened", nullptr, "", "",
       "Problem opening panel file @/list\n@/list: No such file or directory"},
      {"a later .ped with CR line ends: each record counts at its line end",
       "chrA @/base.ped @/base.info\nchrB @/cr.ped @/b.info\n",
       "#  Panel consists of 2 entries\n#    chrA:\t2\n#    chrB:\t1\n",
       std::string(kBasePanel) + kB1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    ScratchDir dir;
    WriteFixtures(dir);
    // An empty string still creates an empty list file, which reads as 0 entries. With nullptr
    // there is no file, so the read has to fail on opening it.
    if (c.list != nullptr) dir.Write("list", InDir(dir, c.list));
    CSnpPanel panel;
    panel.Read(dir.PathOf("old.ped"), dir.PathOf("old.info"));
    std::string out;
    std::string failure;
    {
      CoutCapture capture;
      try {
        panel.Read(dir.PathOf("list"), true);
      } catch (const CFailure& f) {
        failure = f.what();
      }
      // The catch lies inside the capture's scope, so the text is collected after a failure too,
      // and the capture ends before the checks report.
      out = capture.Text();
    }
    // Also checked for reads that should succeed: c.failure is empty then, so an unexpected
    // failure shows up with its message. InDir turns each @ of the expected text into the
    // directory's path.
    EXPECT_EQ(failure, InDir(dir, c.failure));
    if (!c.failure.empty()) continue;
    EXPECT_EQ(out, c.verbose);
    EXPECT_EQ(RenderSnps(panel), c.snps);

    // Quietly, the same panel and no output.
    CSnpPanel quiet;
    quiet.Read(dir.PathOf("old.ped"), dir.PathOf("old.info"));
    {
      CoutCapture capture;
      quiet.Read(dir.PathOf("list"));
      EXPECT_EQ(capture.Text(), "");
    }
    EXPECT_EQ(RenderSnps(quiet), c.snps);
  }
}

// In these cases the result is 1 if the .ped file cannot be opened, 2 if it names an unknown
// sample and 0 otherwise. A 0 therefore does not prove that SNPs were added: an .info file without
// SNPs gives it too. The sample map must keep its size whatever the result.
TEST(PanelList, AddResultsLeaveRejectedPanelsUnchanged) {
  const struct {
    const char* reason;
    const char* ped;
    const char* info;
    int result;
    std::string snps;
  } cases[] = {
      {".ped cannot be opened", "none.ped", "b.info", 1, kBasePanel},
      {".ped names an unknown sample", "unknown.ped", "b.info", 2, kBasePanel},
      {".info yields no SNP", "b.ped", "empty.info", 0, kBasePanel},
      {"added and sorted in", "b.ped", "b.info", 0, std::string(kBasePanel) + kB1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    ScratchDir dir;
    WriteFixtures(dir);
    CSnpPanel panel;
    panel.Read(dir.PathOf("base.ped"), dir.PathOf("base.info"), "chrA");
    const auto samplesBefore = panel.sample.size();
    EXPECT_EQ(panel.Add(dir.PathOf(c.ped), dir.PathOf(c.info), "chrB"), c.result);
    EXPECT_EQ(RenderSnps(panel), c.snps);
    EXPECT_EQ(panel.sample.size(), samplesBefore);
    // The phenotype is compared as a single character, so the -9 of base.ped is held as '-', and
    // an added file must not change it.
    EXPECT_EQ(panel.sample.at({"F", "B"}).phenotype, '-');
  }
}

// After a repeated key in the first .ped file a sample's index reaches past
// the number of samples; SNPs added later still hold an entry at every index
// (filled by record position, so F/B's own entry stays a no-call).
TEST(PanelList, AddedSnpsCoverEverySampleIndexAfterRepeatedKey) {
  ScratchDir dir;
  dir.Write("first.info", "a 1\n");
  // Three records with two distinct keys: SNP a gets three genotypes, while the map holds only F/A
  // and F/B, the latter with index 2.
  dir.Write("first.ped", "F A 0 0 1 1 1 1\nF A 0 0 1 1 2 2\nF B 0 0 1 1 1 2\n");
  dir.Write("later.info", "b 2\n");
  dir.Write("later.ped", "F A 0 0 1 1 3 3\nF B 0 0 1 1 3 4\n");
  CSnpPanel panel;
  panel.Read(dir.PathOf("first.ped"), dir.PathOf("first.info"));
  ASSERT_EQ(panel.sample.at({"F", "B"}).index, 2);
  EXPECT_EQ(panel.Add(dir.PathOf("later.ped"), dir.PathOf("later.info"), "NA"), 0);
  // The maf of b leaves the no-call out: one 4 among 3, 3, 3, 4 is 0.25, whereas counting two more
  // alleles would give 1/6.
  EXPECT_EQ(RenderSnps(panel),
            "NA a 1 a1=1 a2=2 maf=0.5000 | 11 22 12\n"
            "NA b 2 a1=3 a2=4 maf=0.2500 | 33 34 00\n");
}

TEST(PanelList, SortTestFindsFirstDisorder) {
  // The panel read below is ordered a1, a2, b1, c2, c1, so indexes 3 and 4 are c2 and c1. After
  // their swap c1 stands first, which is why its dump comes before that of c2.
  const std::string c1Dump =
      "snpID\tc1\nseq\tchrC\npos\t300\nallele1\t3\nallele2\t4\nmaf\t0.1667\ngeno\t3\t 33 33 34\n";
  const std::string c2Dump =
      "snpID\tc2\nseq\tchrC\npos\t10\nallele1\t1\nallele2\t2\nmaf\t0.5000\ngeno\t3\t 12 11 22\n";
  const struct {
    const char* reason;
    int swapFirst;  // -1: leave the panel as read
    int swapSecond;
    bool twinAtOne;  // make SNP 1 a copy of SNP 0 with other genotypes
    std::string out;
  } cases[] = {
      {"panel as read is in order", -1, -1, false, ""},
      {"swapped neighbours 3 and 4", 3, 4, false,
       "disorder found between snps 3 and 4:\n" + c1Dump + c2Dump},
      {"the first disorder is reported", 0, 4, false,
       "disorder found between snps 0 and 1:\n" + c1Dump +
           "snpID\ta2\nseq\tchrA\npos\t200\nallele1\t3\nallele2\t4\nmaf\t0.5000\n"
           "geno\t3\t 33 34 44\n"},
      {"twins are not a disorder", -1, -1, true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    ScratchDir dir;
    WriteFixtures(dir);
    dir.Write("list", InDir(dir, "chrA @/base.ped @/base.info\nchrB @/b.ped @/b.info\n"
                                 "chrC @/c.ped @/c.info\n"));
    CSnpPanel panel;
    panel.Read(dir.PathOf("list"));
    // Swapping 0 and 4 leaves disorder in two places, at c1 before a2 and at c2 before a1. Only
    // the first may be reported.
    if (c.swapFirst >= 0) std::swap(panel.snp[c.swapFirst], panel.snp[c.swapSecond]);
    if (c.twinAtOne) {
      panel.snp[1] = panel.snp[0];
      // Sequence, name and position stay equal while the genotypes differ, as the first sample of
      // a1 had 1,2. Equal keys must count as being in order.
      panel.snp[1].geno[0] = orvsnp::CGenotype(2, 2);
    }
    std::string out;
    int status = 0;
    {
      CoutCapture capture;
      try {
        // A disorder is signalled by throwing CExitRequest after the dumps are written, so status
        // stays 0 for an ordered panel and must be 1 whenever output is expected.
        panel.SortTest();
      } catch (const CExitRequest& request) {
        status = request.status;
      }
      out = capture.Text();
    }
    EXPECT_EQ(out, c.out);
    EXPECT_EQ(status, c.out.empty() ? 0 : 1);
  }
}
