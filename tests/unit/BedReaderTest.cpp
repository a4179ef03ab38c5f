// PLINK 1 binary filesets read where a .ped/.info pair can be named: the same
// panel as the equivalent .ped/.info (samples, SNPs, alleles, frequencies,
// genotypes, trio phasing), in a panel list too, and every damaged fileset
// failing with a message that names the file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ReaderTestSupport.h"
#include "RunBinary.h"
#include "SnpData/SnpData.h"

using orvsnp::CFailure;
using orvsnp::CSnpPanel;
using reader_tests::DumpPanel;

namespace {

// Four samples (a trio and one more), four SNPs out of position order, with
// missing calls; every heterozygous call gives first the allele met first,
// as a .ped written from a .bed does.
const char PED[] =
    "F1 D 0 0 1 1  1 1  3 4  0 0  2 2\n"
    "F1 M 0 0 2 2  1 3  4 4  2 4  2 1\n"
    "F1 K D M 1 -9  1 3  3 3  2 4  1 1\n"
    "G U 0 0 1 0  3 3  0 0  4 4  2 1\n";
const char INFO[] = "s1 100\ns2 50\ns3 300\ns4 200\n";
const char FAM[] = "F1 D 0 0 1 1\nF1 M 0 0 2 2\nF1 K D M 1 -9\nG U 0 0 1 0\n";
// Alleles as bases in either case and as codes 1 to 4.
const char BIM[] =
    "1\ts1\t0\t100\tA\tG\n1\ts2\t0\t50\t3\t4\n1\ts3\t0\t300\tc\tt\n1\ts4\t0\t200\tC\tA\n";
// Per SNP one byte, sample j at bits 2j: 00 two A1, 01 missing, 10 het, 11 two A2.
const std::string BED("\x6c\x1b\x01\xe8\x4e\xe9\xb8", 7);

void WriteFileset(const ScratchDir& dir, const std::string& stem) {
  dir.Write(stem + ".ped", PED);
  dir.Write(stem + ".info", INFO);
  dir.Write(stem + ".bed", BED);
  dir.Write(stem + ".bim", BIM);
  dir.Write(stem + ".fam", FAM);
}

TEST(BedReader, GivesThePanelOfTheEquivalentPedAndInfo) {
  ScratchDir dir;
  WriteFileset(dir, "p");
  CSnpPanel fromPed;
  fromPed.Read(dir.PathOf("p.ped"), dir.PathOf("p.info"), "chrA");
  const std::string expected = DumpPanel(fromPed);
  // The .bim in the .info place, or found beside the .bed; a .bed named
  // otherwise is known by its magic bytes.
  dir.Write("binary.dat", BED);
  dir.Write("binary.dat.fam", FAM);
  const std::vector<std::pair<std::string, std::string>> namings = {
      {"p.bed", "p.bim"}, {"p.bed", "p.bed"}, {"binary.dat", "p.bim"}};
  for (const auto& naming : namings) {
    SCOPED_TRACE(naming.first + " " + naming.second);
    CSnpPanel fromBed;
    fromBed.Read(dir.PathOf(naming.first), dir.PathOf(naming.second), "chrA");
    EXPECT_EQ(DumpPanel(fromBed), expected);
  }
  CSnpPanel fromBed;
  fromBed.Read(dir.PathOf("p.bed"), dir.PathOf("p.bim"), "chrA");
  fromPed.PhaseTrios();
  fromBed.PhaseTrios();
  EXPECT_EQ(DumpPanel(fromBed), DumpPanel(fromPed));
}

TEST(BedReader, PanelListsTakeFilesetsInAnyEntry) {
  ScratchDir dir;
  WriteFileset(dir, "p");
  WriteFileset(dir, "q");
  dir.Write("text.list", "chrA " + dir.PathOf("p.ped") + " " + dir.PathOf("p.info") + "\nchrB " +
                             dir.PathOf("q.ped") + " " + dir.PathOf("q.info") + "\n");
  dir.Write("mixed.list", "chrA " + dir.PathOf("p.bed") + " " + dir.PathOf("p.bim") +
                              "\nchrB " + dir.PathOf("q.bed") + " " + dir.PathOf("q.bim") + "\n");
  CSnpPanel text;
  text.Read(dir.PathOf("text.list"));
  CSnpPanel binary;
  binary.Read(dir.PathOf("mixed.list"));
  EXPECT_EQ(DumpPanel(binary), DumpPanel(text));
  EXPECT_EQ(text.snp.size(), 8u);
}

TEST(BedReader, DamagedFilesetsFailNamingTheFile) {
  struct Case {
    const char* reason;
    std::string file;     // the file replaced
    std::string content;  // its new content
    std::string message;  // "@" stands for the directory
  };
  const std::string rows = BED.substr(3);
  const std::vector<Case> cases = {
      {"other magic bytes", "p.bed", std::string("\x6c\x1c\x01", 3) + rows,
       "@/p.bed: not a PLINK 1 binary .bed file (it does not start with the bytes 0x6c 0x1b)"},
      {"sample-major", "p.bed", std::string("\x6c\x1b\x00", 3) + rows,
       "@/p.bed: sample-major .bed file (third byte 0); only SNP-major files (0x01) are read: "
       "rewrite it with plink --make-bed"},
      {"cut short", "p.bed", BED.substr(0, 6),
       "@/p.bed: 6 bytes, expected 7 for 4 SNPs (@/p.bim) and 4 samples (@/p.fam): the file is "
       "cut short"},
      {"a row too many", "p.bed", BED + "\x01",
       "@/p.bed: 8 bytes, expected 7 for 4 SNPs (@/p.bim) and 4 samples (@/p.fam)"},
      {"a .fam line of five columns", "p.fam", "F1 D 0 0 1 1\nF1 M 0 0 2\n",
       "@/p.fam: line 2: expected six columns (family, individual, father, mother, sex, "
       "phenotype), found 5"},
      {"an indel in the .bim", "p.bim", "1 s1 0 100 AT G\n",
       "@/p.bim: line 1: allele \"AT\" is neither a base A, C, G, T nor a code 0 to 4 (only SNPs "
       "can be read)"},
      {"a position that is no whole number", "p.bim", "1 s1 0 1e5 A G\n",
       "@/p.bim: line 1: position \"1e5\" is not a whole number"},
      {"a call of the missing allele", "p.bim",
       "1 s1 0 100 A 0\n1 s2 0 50 3 4\n1 s3 0 300 c t\n1 s4 0 200 C A\n",
       "@/p.bim: SNP s1 has a call of its missing allele (0) in @/p.bed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    ScratchDir dir;
    WriteFileset(dir, "p");
    dir.Write(c.file, c.content);
    std::string expected = c.message;
    for (std::size_t at = expected.find('@'); at != std::string::npos;
         at = expected.find('@', at + dir.Path().size()))
      expected.replace(at, 1, dir.Path());
    CSnpPanel panel;
    try {
      panel.Read(dir.PathOf("p.bed"), dir.PathOf("p.bim"), "chrA");
      ADD_FAILURE() << "read without failure";
    } catch (const CFailure& failure) {
      EXPECT_EQ(std::string(failure.what()), expected);
    }
  }
}

}  // namespace
