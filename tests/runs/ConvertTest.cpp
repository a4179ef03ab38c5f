// tagreach-convert through the real binary: the panels it writes from small
// VCF and BCF files (skipped records, missing and unphased calls, regions,
// sample and SNP lists, pedigrees), its messages and failures, and that its
// panels give every run mode the same reports as hand-written panels of the
// same data.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "RunBinary.h"
#include "RunProgram.h"

namespace {

// Handed to RunProgram along with the binary's path. The expected messages below spell the program
// name out instead of using this constant, so a change of name has to be made in them as well.
const std::string PROGRAM = "tagreach-convert";
// Tail of the messages about the command line itself. The leading newline puts the hint on a line
// of its own after the message. The failure cases that expect this tail also expect empty standard
// output, because the arguments are refused before the "Reading" line is printed.
const std::string TRY_HELP = "\nTry 'tagreach-convert --help'.\n";

// Copies fixtures of tests/data/convert in the order given; an index must
// come after its data file so that it is not older than the data.
void CopyFixtures(const ScratchDir& dir, const std::vector<std::string>& names) {
  for (const std::string& name : names)
    dir.Write(name, ReadWholeFile(TestDataPath("convert/" + name)));
}

// Runs the converter in the scratch directory, so the bare file names in args are found there and
// the panels land there too. The expected messages can therefore quote file names as given,
// without a path that changes from run to run.
RunResult RunConvert(const ScratchDir& dir, const std::vector<std::string>& args) {
  return RunProgram(TAGREACH_CONVERT_BINARY, PROGRAM, dir.Path(), args);
}

// What the converter reports on every record of mixed.vcf: one record of
// each kind it skips, and calls of every kind it writes as missing.
const std::string MIXED_RECORDS =
    "Records read: 14\n"
    "Kept: 8 biallelic SNPs on chromosome 20, 8 samples\n"
    "Skipped, no alternate allele: 1 record\n"
    "Skipped, multi-allelic: 1 record\n"
    "Skipped, not a single-base A/C/G/T substitution (indel, symbolic or N allele): 3 records\n"
    "Skipped, no GT field: 1 record\n"
    "Written as missing: 2 no-calls, 1 call with one allele missing, 1 haploid or polyploid "
    "call\n";

// Records 20:1500-4000 of mixed.vcf.
const std::string REGION_RECORDS =
    "Records read: 6\n"
    "Kept: 4 biallelic SNPs on chromosome 20, 8 samples\n"
    "Skipped, multi-allelic: 1 record\n"
    "Skipped, not a single-base A/C/G/T substitution (indel, symbolic or N allele): 1 record\n"
    "Written as missing: 1 no-call, 1 call with one allele missing\n"
    "Wrote region.ped and region.info: 4 SNPs\n";

// One conversion with everything it may leave behind: both streams, the exit status and the files.
// The streams are compared whole, so a changed count, plural or line break in the report fails the
// case.
struct ConvertCase {
  const char* reason;
  // Copied in this order, so an index has to be listed after the VCF or BCF file it belongs to.
  std::vector<std::string> fixtures;                         // from tests/data/convert
  std::vector<std::pair<std::string, std::string>> written;  // small files made here
  std::vector<std::string> args;
  std::string out;
  std::string err;
  int status;
  // These names do double duty: each file must match its stored copy, and together with the inputs
  // they are the complete set of files allowed in the directory after the run.
  std::vector<std::string> expected;  // files compared with tests/data/convert/expected
};

// What the converter says of the SNPs that the Oxford panel of mixed.vcf
// leaves out for their missing alleles.
const std::string OXFORD_MISSING =
    "tagreach-convert: warning: the Oxford layout has no code for a missing allele, so 2 SNPs "
    "with missing alleles are not in mixed.oxford.haps; the Broad panel (--broad) keeps them, "
    "with 0 for a missing allele\n";

// The files of a run that gets none of --linkage, --broad and --oxford: all three layouts, two
// files each. A case that passes one of these options expects that layout's pair alone.
const std::vector<std::string> MIXED_PANELS = {
    "mixed.ped", "mixed.info", "mixed.broad.haps", "mixed.broad.snps",
    "mixed.oxford.haps", "mixed.oxford.snps"};

// The expected reports have to add up, which helps when a fixture changes. Each record is counted
// under one heading: for mixed.vcf 8 kept + 1 + 1 + 3 + 1 skipped = 14 read. The "Written as
// missing" line counts calls inside kept SNPs and is not part of that sum. A phased panel holds
// the kept SNPs less those it left out: Broad 8 - 1 = 7, Oxford 8 - 1 - 2 = 5.
std::vector<ConvertCase> ConversionCases() {
  // The three region cases share REGION_RECORDS and the same expected files, so a tabix index, a
  // csi index and a full read must all select the same records. Both ends of 20:1500-4000 belong
  // to the region: the SNPs at 1500, 3000, 3500 and 4000 are kept, while the multi-allelic record
  // at 2000 and the indel at 2500 are read and skipped. With a SNP list, a record off the list is
  // counted under that reason alone: 3 kept + 11 not listed = 14.
  return {
      {"every record kind: SNPs kept, the rest counted; missing and unphased calls decide "
       "which phased panel holds a SNP (a missing allele is 0 in the Broad panel; the Oxford "
       "panel says how many SNPs it left out for them); a trio joins one family",
       {"mixed.vcf", "trios.txt"},
       {},
       {"mixed.vcf", "--trios", "trios.txt", "--out", "mixed"},
       "Reading mixed.vcf\n" + MIXED_RECORDS +
           "Wrote mixed.ped and mixed.info: 8 SNPs\n"
           "Wrote mixed.broad.haps and mixed.broad.snps: 7 SNPs; left out 1 SNP with unphased "
           "heterozygous calls\n"
           "Wrote mixed.oxford.haps and mixed.oxford.snps: 5 SNPs; left out 1 SNP with "
           "unphased heterozygous calls, 2 SNPs with missing alleles\n",
       OXFORD_MISSING,
       0,
       MIXED_PANELS},
      {"a region of a bgzipped VCF is read through its tabix index",
       {"mixed.vcf.gz", "mixed.vcf.gz.tbi"},
       {},
       {"mixed.vcf.gz", "-r", "20:1500-4000", "--linkage", "-o", "region"},
       "Reading mixed.vcf.gz, region 20:1500-4000\n" + REGION_RECORDS,
       "",
       0,
       {"region.ped", "region.info"}},
      {"a region of a BCF file is read through its csi index",
       {"mixed.bcf", "mixed.bcf.csi"},
       {},
       {"mixed.bcf", "--region", "20:1500-4000", "--linkage", "--out", "region"},
       "Reading mixed.bcf, region 20:1500-4000\n" + REGION_RECORDS,
       "",
       0,
       {"region.ped", "region.info"}},
      {"a region of a VCF without index: the whole file is read, the same SNPs kept",
       {"mixed.vcf"},
       {},
       {"mixed.vcf", "-r", "20:1500-4000", "--linkage", "-o", "region"},
       "Reading mixed.vcf, region 20:1500-4000\n"
       "No index for mixed.vcf: reading the whole file for the region\n" +
           REGION_RECORDS,
       "",
       0,
       {"region.ped", "region.info"}},
      {"a sample list picks and orders the samples; the family is named after its first "
       "member written; a parent left out is counted",
       {"mixed.vcf", "samples.txt", "trios.txt"},
       {},
       {"mixed.vcf", "-s", "samples.txt", "--trios", "trios.txt", "--linkage", "-o", "picked"},
       "Reading mixed.vcf\n"
       "Records read: 14\n"
       "Kept: 8 biallelic SNPs on chromosome 20, 4 samples\n"
       "Skipped, no alternate allele: 1 record\n"
       "Skipped, multi-allelic: 1 record\n"
       "Skipped, not a single-base A/C/G/T substitution (indel, symbolic or N allele): 3 "
       "records\n"
       "Skipped, no GT field: 1 record\n"
       "Written as missing: 1 no-call\n"
       "Pedigree: 1 parent named in trios.txt not among the converted samples\n"
       "Wrote picked.ped and picked.info: 8 SNPs\n",
       "",
       0,
       {"picked.ped", "picked.info"}},
      {"a SNP list keeps the SNPs it names and counts the names it did not find",
       {"mixed.vcf", "array.snps"},
       {},
       {"mixed.vcf", "--snps", "array.snps", "--linkage", "-o", "array"},
       "Reading mixed.vcf\n"
       "Records read: 14\n"
       "Kept: 3 biallelic SNPs on chromosome 20, 8 samples\n"
       "Skipped, not in the SNP list: 11 records\n"
       "Not found: 1 name of array.snps\n"
       "Wrote array.ped and array.info: 3 SNPs\n",
       "",
       0,
       {"array.ped", "array.info"}},
      {"target and predictor lists set the flags of the Broad SNP file, by ID or CHR:POS",
       {"mixed.vcf", "targets.txt", "array.snps"},
       {},
       {"mixed.vcf", "--broad", "--targets", "targets.txt", "--predictors", "array.snps", "-o",
        "flagged"},
       "Reading mixed.vcf\n" + MIXED_RECORDS +
           "Wrote flagged.broad.haps and flagged.broad.snps: 7 SNPs; left out 1 SNP with "
           "unphased heterozygous calls\n",
       "",
       0,
       {"flagged.broad.haps", "flagged.broad.snps"}},
      {"a .fam file gives families, parents, sex and phenotype, matched by individual id or "
       "PLINK's family_individual name; -9 becomes 0; unphased homozygous calls stay in the "
       "phased panels",
       {"plink.vcf", "plink.fam"},
       {},
       {"plink.vcf", "--fam", "plink.fam", "-o", "plink"},
       "Reading plink.vcf\n"
       "Records read: 3\n"
       "Kept: 3 biallelic SNPs on chromosome 20, 5 samples\n"
       "Pedigree: 1 sample without a line in plink.fam, written as own family without parents\n"
       "Pedigree: 1 line of plink.fam for no converted sample\n"
       "Pedigree: 2 sex or phenotype values longer than one character written as 0\n"
       "Wrote plink.ped and plink.info: 3 SNPs\n"
       "Wrote plink.broad.haps and plink.broad.snps: 1 SNP; left out 2 SNPs with unphased "
       "heterozygous calls\n"
       "Wrote plink.oxford.haps and plink.oxford.snps: 1 SNP; left out 2 SNPs with unphased "
       "heterozygous calls\n",
       "",
       0,
       {"plink.ped", "plink.info", "plink.broad.haps", "plink.broad.snps", "plink.oxford.haps",
        "plink.oxford.snps"}},
  };
}

// Runs each case of ConversionCases and compares status, streams, file contents and finally the
// directory listing. The listing is what catches a panel that was written but not reported, or a
// leftover temporary file.
TEST(ConvertPanels, WritesThePanelsItReportsAndNothingElse) {
  for (const ConvertCase& c : ConversionCases()) {
    SCOPED_TRACE(c.reason);
    // A new directory per case matters because several cases write the same names, such as
    // region.ped. In a shared directory a file from an earlier case could stand in for one that
    // the current run failed to write.
    ScratchDir dir;
    CopyFixtures(dir, c.fixtures);
    for (const auto& file : c.written) dir.Write(file.first, file.second);
    const RunResult result = RunConvert(dir, c.args);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err);
    // The inputs are in the directory listing too, so the allowed set starts with them and grows
    // by the expected panels in the loop below.
    std::set<std::string> names(c.fixtures.begin(), c.fixtures.end());
    for (const auto& file : c.written) names.insert(file.first);
    for (const std::string& name : c.expected) {
      names.insert(name);
      // Checked before the file is read. ASSERT returns from the test body, so a missing panel
      // also ends the remaining cases, whereas a difference in content is reported and the loop
      // goes on.
      ASSERT_TRUE(dir.Exists(name)) << name;
      EXPECT_EQ(dir.Read(name), ReadWholeFile(TestDataPath("convert/expected/" + name))) << name;
    }
    const std::vector<std::string> listed = dir.List();
    // Compared as sets, so the order in which List returns the names does not matter.
    EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()), names);
  }
}

// The same file without a region is refused in the failure cases below, because its SNPs lie on
// chromosomes 20 and 21. Here the region brings it down to one chromosome, and the conversion
// succeeds.
TEST(ConvertPanels, RegionChoosesOneChromosomeOfSeveral) {
  ScratchDir dir;
  CopyFixtures(dir, {"twochrom.vcf"});
  const RunResult result = RunConvert(dir, {"twochrom.vcf", "-r", "21", "--oxford", "-o", "x"});
  EXPECT_EQ(result.status, 0);
  // The count of records read is 1 although the whole file had to be gone through: records outside
  // the region do not enter the report.
  EXPECT_EQ(result.out,
            "Reading twochrom.vcf, region 21\n"
            "No index for twochrom.vcf: reading the whole file for the region\n"
            "Records read: 1\n"
            "Kept: 1 biallelic SNP on chromosome 21, 3 samples\n"
            "Wrote x.oxford.haps and x.oxford.snps: 1 SNP\n");
  // A header line, then one line per SNP with its position, the allele coded 0 and the allele
  // coded 1. Here C is 0 and T is 1.
  EXPECT_EQ(dir.Read("x.oxford.snps"), "position 0 1\n1000 C T\n");
  // One line per haplotype and one digit per SNP: 3 samples with 2 haplotypes each give 6 lines,
  // and the single SNP gives each line a single digit.
  EXPECT_EQ(dir.Read("x.oxford.haps"), "0\n1\n1\n1\n0\n0\n");
}

// An empty phased panel is a warning and not a failure: the status stays 0 and both files are
// written. That differs from a run that keeps no SNP at all, which the failure cases expect to
// stop with status 1.
TEST(ConvertPanels, PanelWithoutSnpIsWrittenWithAWarning) {
  // Every SNP of the region has unphased heterozygous calls.
  ScratchDir dir;
  CopyFixtures(dir, {"plink.vcf"});
  // The whole of plink.vcf has 3 SNPs, of which one can go into a phased panel. This region leaves
  // that one out: 2 SNPs kept - 2 left out = 0 written.
  const RunResult result =
      RunConvert(dir, {"plink.vcf", "-r", "20:100-200", "--oxford", "-o", "unphased"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out,
            "Reading plink.vcf, region 20:100-200\n"
            "No index for plink.vcf: reading the whole file for the region\n"
            "Records read: 2\n"
            "Kept: 2 biallelic SNPs on chromosome 20, 5 samples\n"
            "Wrote unphased.oxford.haps and unphased.oxford.snps: 0 SNPs; left out 2 SNPs with "
            "unphased heterozygous calls\n");
  EXPECT_EQ(result.err,
            "tagreach-convert: warning: the Oxford panel holds no SNP, tagreach cannot read it\n");
  // The header line stands even without a SNP below it.
  EXPECT_EQ(dir.Read("unphased.oxford.snps"), "position 0 1\n");
}

TEST(ConvertPanels, HelpPrintsUsageAndReadsNothing) {
  ScratchDir dir;
  // The input named here does not exist and no output prefix is given. Either would be an error in
  // a normal run, so status 0 shows that --help is acted on before the other arguments are
  // checked.
  const RunResult result = RunConvert(dir, {"--help", "nothere.vcf"});
  EXPECT_EQ(result.status, 0);
  // Searching backwards from position 0 can match at the very start only, so this is a test for a
  // prefix. The option list that follows the usage line can change without breaking the test.
  EXPECT_EQ(result.out.rfind("Usage: tagreach-convert [options] --out PREFIX INPUT\n", 0), 0u);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(dir.List(), std::vector<std::string>{});
}

TEST(ConvertPanels, VersionPrintsTheBuildVersion) {
  ScratchDir dir;
  const RunResult result = RunConvert(dir, {"--version"});
  EXPECT_EQ(result.status, 0);
  // The first literal is made a std::string because two character arrays cannot be joined with +.
  // The version comes from the build, so a new release needs no edit here.
  EXPECT_EQ(result.out, std::string("tagreach-convert ") + TAGREACH_VERSION + "\n");
  EXPECT_EQ(result.err, "");
}

TEST(ConvertMessages, ProgressLinesOnATerminal) {
  // Elsewhere standard error is a pipe, and every test above sees no
  // progress text on it.
  if (!OnPath("script")) GTEST_SKIP() << "script(1) is not available";
  ScratchDir dir;
  CopyFixtures(dir, {"mixed.vcf"});
  // script(1) runs the command on a pseudo-terminal and copies what appears there to its own
  // standard output, which is why the progress text is looked for in result.out. The converter's
  // own standard output goes to /dev/null, leaving its standard error on the terminal. The option
  // -e passes the command's exit status on, so the status check below is about the converter; the
  // typescript file is /dev/null too.
  const RunResult result = RunCommand(
      "script",
      {"script", "-qec",
       std::string(TAGREACH_CONVERT_BINARY) + " mixed.vcf --linkage -o x >/dev/null", "/dev/null"},
      dir.Path(), true);
  ASSERT_EQ(result.status, 0) << result.err;
  // Carriage return followed by the terminal's erase-to-end-of-line sequence: each progress line
  // replaces the one before it. The total after the slash is left out of the comparison, so the
  // fixture's size is not fixed here.
  EXPECT_NE(result.out.find("\r\033[KReading mixed.vcf, bytes: 0/"), std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("\r\033[KWriting x.ped: 0/8 "), std::string::npos) << result.out;
  // The last thing on the terminal is the line being cleared.
  ASSERT_GE(result.out.size(), 4u);
  // The clearing sequence is four characters long: carriage return, escape, [ and K. The size
  // check above is needed because a shorter output would make the unsigned subtraction wrap round
  // and substr throw.
  EXPECT_EQ(result.out.substr(result.out.size() - 4), "\r\033[K");
}

// One site list given to --snps on mixed.vcf, and the SNPs that must remain. The name is part of
// the case, since the table uses a .bed name for 0-based BED content and other names for SNP names
// and 1-based positions.
struct SiteListCase {
  const char* reason;
  std::string file;     // the list, written under this name ...
  // Since empty means a fixture, a list that really is empty cannot be tried through this table;
  // that case is among the failures below.
  std::string content;  // ... with this content; empty: a fixture of that name
  // Appended after the common arguments, as in the case that adds a region.
  std::vector<std::string> extra;
  // Whole content of x.info, one line per SNP with name, tab and position, in the order of the
  // VCF. A record without an ID appears as CHR:POS, such as 20:4000.
  std::string info;      // the .info file of the SNPs kept
  std::string notFound;  // the report's "Not found" line; empty: none
};

// Gives the same small VCF a list in each accepted notation and checks which SNPs come through.
// BED starts are 0-based and ends are not included: 20 999 1000 is position 1000 alone, and 20
// 1499 3000 is 1500 to 3000. That stretch yields rs2 and rs5; the records at 2000 and 2500 lie in
// it as well but are no biallelic SNPs, so being listed does not save them.
TEST(ConvertSiteLists, EveryFormatKeepsTheSnpsItLists) {
  // The SNPs of mixed.vcf: rs1 1000, rs2 1500, rs5 3000, rs6 3500, 20:4000,
  // rs10 5500, rs13 7000, rs14 7500 (rs3 at 2000 multi-allelic, rs4 at 2500
  // an indel).
  const std::vector<SiteListCase> cases = {
      {"names, one per line, after a comment", "ids.txt", "# array\nrs1\nrs13\n", {},
       "rs1\t1000\nrs13\t7000\n", ""},
      {"names, several on a line, one not in the file", "ids.txt", "rs2 20:4000\nnothere\n", {},
       "rs2\t1500\n20:4000\t4000\n", "Not found: 1 name of ids.txt\n"},
      {"positions, tab separated", "sites.txt", "20\t1000\n20\t1500\n", {},
       "rs1\t1000\nrs2\t1500\n", ""},
      {"positions on contig chr20, blank separated, CRLF line ends, REF and ALT after them",
       "sites.txt", "chr20 3000 T C\r\nchr20 4000\r\n", {}, "rs5\t3000\n20:4000\t4000\n", ""},
      {"positions as CHROM FROM TO, as bcftools -R takes them", "sites.txt", "20\t1000\t2500\n",
       {}, "rs1\t1000\nrs2\t1500\n", ""},
      {"positions not in the file, one on another contig", "sites.txt",
       "20 1000\n20 1001\n21 1000\n", {}, "rs1\t1000\n", "Not found: 2 positions of sites.txt\n"},
      {"with a region, only positions within it are looked for", "sites.txt",
       "20 1000\n20 1001\n20 5500\n", {"-r", "20:1-2000"}, "rs1\t1000\n",
       "Not found: 1 position of sites.txt\n"},
      {"BED, 0-based: one base and a stretch, contigs with and without chr", "array.bed",
       "track name=array\nchr20\t999\t1000\n20\t1499\t3000\tblock\n", {},
       "rs1\t1000\nrs2\t1500\nrs5\t3000\n", ""},
      {"BED, a base not in the file", "array.bed", "20\t999\t1000\n20\t1000\t1001\n", {},
       "rs1\t1000\n", "Not found: 1 position of array.bed\n"},
      {"a gzip-compressed positions file", "sites.pos.gz", "", {},
       "rs2\t1500\nrs14\t7500\n", ""},
  };
  for (const SiteListCase& c : cases) {
    SCOPED_TRACE(c.reason);
    ScratchDir dir;
    CopyFixtures(dir, {"mixed.vcf"});
    // The compressed list takes this branch: its bytes come from a fixture and not from a string
    // in the table.
    if (c.content.empty())
      CopyFixtures(dir, {c.file});
    else
      dir.Write(c.file, c.content);
    // Limited to the linkage panel, because x.info is what gets compared and because the Oxford
    // panel of mixed.vcf can bring a warning about missing alleles, which would break the check
    // for an empty standard error.
    std::vector<std::string> args = {"mixed.vcf", "--snps", c.file, "--linkage", "-o", "x"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const RunResult result = RunConvert(dir, args);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(dir.Read("x.info"), c.info);
    const std::size_t line = result.out.find("Not found: ");
    EXPECT_EQ(line == std::string::npos ? "" : result.out.substr(line, c.notFound.size()),
              c.notFound);
  }
}

// A VCF of one SNP at 1000 on `contig`, declared in the header or not.
std::string OneSnpVcf(const std::string& contig, bool declared) {
  // The flag affects the contig line alone. The filter q10, the INFO key DP and the FORMAT key GT
  // have no header line in either form, so the file also serves to provoke htslib's complaints
  // about undefined names. The empty std::string gives both branches of the conditional the same
  // type. The two samples are called 0|1 and 1|1.
  return "##fileformat=VCFv4.2\n" +
         (declared ? "##contig=<ID=" + contig + ">\n" : std::string()) +
         "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT\tS1\tS2\n" + contig +
         "\t1000\trs1\tA\tG\t.\tq10\tDP=3\tGT\t0|1\t1|1\n";
}

// A region may name the contig with or without the chr prefix, whichever way the file has it, and
// the prefix may start with a capital. The cases repeat this through a tabix index, a csi index
// and a full read, and with a contig that stands in the records but not in the header.
TEST(ConvertContigs, NamesMatchWithOrWithoutChr) {
  struct Case {
    const char* reason;
    std::vector<std::string> fixtures;
    // Name and content of a file made for the case; left empty when the case uses fixtures.
    std::pair<std::string, std::string> written;
    // The arguments up to the region; the loop adds the layout and the output prefix.
    std::vector<std::string> args;
    std::string info;
  };
  // The region 1500-3000 gives rs2 and rs5: both ends count, and the records at 2000 and 2500
  // between them are skipped as multi-allelic and as an indel.
  const std::vector<Case> cases = {
      {"chr20 on contig 20, through the tabix index", {"mixed.vcf.gz", "mixed.vcf.gz.tbi"}, {},
       {"mixed.vcf.gz", "-r", "chr20:1500-3000"}, "rs2\t1500\nrs5\t3000\n"},
      {"chr20 on contig 20, through the csi index", {"mixed.bcf", "mixed.bcf.csi"}, {},
       {"mixed.bcf", "-r", "chr20:1500-3000"}, "rs2\t1500\nrs5\t3000\n"},
      {"chr20 on contig 20, without index", {"mixed.vcf"}, {},
       {"mixed.vcf", "-r", "chr20:1500-3000"}, "rs2\t1500\nrs5\t3000\n"},
      {"20 on contig chr20", {}, {"chr.vcf", OneSnpVcf("chr20", true)},
       {"chr.vcf", "-r", "20:1000"}, "rs1\t1000\n"},
      {"20 on contig chr20 that the header does not declare", {},
       {"chr.vcf", OneSnpVcf("chr20", false)}, {"chr.vcf", "-r", "20"}, "rs1\t1000\n"},
      {"Chr20 on contig 20", {"mixed.vcf"}, {}, {"mixed.vcf", "-r", "Chr20:1-1000"},
       "rs1\t1000\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    ScratchDir dir;
    CopyFixtures(dir, c.fixtures);
    // An empty name marks a case without a file of its own, and there is nothing to write then.
    if (!c.written.first.empty()) dir.Write(c.written.first, c.written.second);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--linkage", "-o", "x"});
    const RunResult result = RunConvert(dir, args);
    EXPECT_EQ(result.status, 0) << result.err;
    // Holds for the cases without an index as well, because the converter announces the full read
    // on standard output and not as a warning.
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(dir.Read("x.info"), c.info);
  }
}

// Each case gives htslib a reason to print a diagnostic, then compares the whole of standard error
// with what the converter itself is meant to say, so a single stray line from the library fails
// the test.
TEST(ConvertMessages, HtslibWritesNothingOfItsOwn) {
  // What htslib would say itself on standard error ("[E::idx_find_and_load]
  // Could not retrieve index file", "[W::vcf_parse] Contig '20' is not
  // defined in the header", ...) is either said by the converter or nothing.
  ScratchDir dir;
  // Copied without their index files on purpose: the region cases below need the lookup of the
  // index to fail.
  CopyFixtures(dir, {"mixed.vcf.gz", "mixed.bcf"});
  // The cut file is made from the good one, so it differs from it by the missing end alone and its
  // records can still be read.
  const std::string bgzipped = dir.Read("mixed.vcf.gz");
  dir.Write("cut.vcf.gz", bgzipped.substr(0, bgzipped.size() - 28));  // no end-of-file block
  dir.Write("undeclared.vcf", OneSnpVcf("20", false));
  struct Case {
    std::vector<std::string> args;
    // Start of standard output only. The record counts that follow are checked in full by the
    // other tests.
    std::string outStart;
    int status;
    std::string err;
  };
  // A missing index and an undeclared contig are no failures: status 0 and nothing on standard
  // error. The cut file is one, and its message names the last record reached, 20:7500, which
  // shows that the missing end came to light after records had been read.
  const std::vector<Case> cases = {
      {{"mixed.vcf.gz", "-r", "20:1-3000"},
       "Reading mixed.vcf.gz, region 20:1-3000\n"
       "No index for mixed.vcf.gz: reading the whole file for the region\n",
       0, ""},
      {{"mixed.bcf", "-r", "20:1-3000"},
       "Reading mixed.bcf, region 20:1-3000\n"
       "No index for mixed.bcf: reading the whole file for the region\n",
       0, ""},
      {{"undeclared.vcf"}, "Reading undeclared.vcf\nRecords read: 1\n", 0, ""},
      {{"cut.vcf.gz"}, "Reading cut.vcf.gz\n", 1,
       "tagreach-convert: cannot read cut.vcf.gz: no BGZF EOF marker; file may be truncated "
       "(after the record at 20:7500)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    std::vector<std::string> args = c.args;
    // With the linkage panel alone, no warning about phased panels can mix with the text on
    // standard error that this test is about.
    args.insert(args.end(), {"--linkage", "-o", "x"});
    const RunResult result = RunConvert(dir, args);
    EXPECT_EQ(result.status, c.status);
    // Cutting the output to the length of the expected start makes this a comparison of prefixes.
    EXPECT_EQ(result.out.substr(0, c.outStart.size()), c.outStart);
    EXPECT_EQ(result.err, c.err);
  }
}

// A run that must stop. There is no status and no list of output files to fill in, because the
// test expects status 1 and an unchanged directory of every case.
struct FailureCase {
  const char* reason;
  std::vector<std::string> fixtures;
  std::vector<std::pair<std::string, std::string>> written;
  std::vector<std::string> args;
  // Everything printed before the stop, which also pins down how far the run got.
  std::string out;
  // Whole standard error: one message, with the help hint after it when the command line is at
  // fault.
  std::string err;
};

// The cases follow the stages of a run: arguments, list files, the input with its samples and
// pedigree, and finally the selection of SNPs. The expected standard output tells the stages
// apart. It is empty when the arguments or a site or sample list are refused, holds the "Reading"
// line when the input or the pedigree is at fault, and includes the record counts when the run
// ends because a panel would be empty.
TEST(ConvertFailures, StopWithStatusOneAndTheirMessage) {
  // The first line printed for mixed.vcf without a region or shard, shared by the cases that fail
  // after it.
  const std::string reading = "Reading mixed.vcf\n";
  const std::vector<FailureCase> cases = {
      {"no input file", {}, {}, {"-o", "x"}, "",
       "tagreach-convert: no input file: name a VCF or BCF file" + TRY_HELP},
      {"two input files", {}, {}, {"a.vcf", "b.vcf", "-o", "x"}, "",
       "tagreach-convert: one input file only, found also b.vcf" + TRY_HELP},
      {"no output prefix", {}, {}, {"mixed.vcf"}, "",
       "tagreach-convert: no output prefix: give --out PREFIX" + TRY_HELP},
      {"an unknown option", {}, {}, {"mixed.vcf", "-o", "x", "--phased"}, "",
       "tagreach-convert: unknown option --phased" + TRY_HELP},
      {"an option without its argument", {}, {}, {"mixed.vcf", "--out"}, "",
       "tagreach-convert: option --out needs an argument" + TRY_HELP},
      {"a region that is not CHR:FROM-TO", {}, {}, {"mixed.vcf", "-o", "x", "-r", "20:5-1"}, "",
       "tagreach-convert: invalid region 20:5-1 (expected CHR, CHR:FROM or CHR:FROM-TO)" +
           TRY_HELP},
      {"a region with commas", {}, {}, {"mixed.vcf", "-o", "x", "-r", "20:1,000-2,000"}, "",
       "tagreach-convert: invalid region 20:1,000-2,000 (expected CHR, CHR:FROM or "
       "CHR:FROM-TO)" +
           TRY_HELP},
      {"two pedigree sources", {}, {}, {"mixed.vcf", "-o", "x", "--fam", "a", "--trios", "b"}, "",
       "tagreach-convert: --fam and --trios cannot be combined: give the pedigree one way" +
           TRY_HELP},
      {"an input file that is not there", {}, {}, {"nothere.vcf", "-o", "x"},
       "Reading nothere.vcf\n",
       "tagreach-convert: cannot read nothere.vcf: No such file or directory\n"},
      {"an input file that is no VCF", {}, {{"junk.txt", "hello\n"}}, {"junk.txt", "-o", "x"},
       "Reading junk.txt\n", "tagreach-convert: cannot read junk.txt: unknown file type\n"},
      {"SNPs on two chromosomes", {"twochrom.vcf"}, {}, {"twochrom.vcf", "-o", "x"},
       "Reading twochrom.vcf\n",
       "tagreach-convert: SNPs on more than one chromosome (20 and 21): a panel holds one "
       "chromosome; convert one at a time with --region\n"},
      {"a listed sample that the file lacks", {"mixed.vcf"}, {{"s.txt", "S1\nNOPE\n"}},
       {"mixed.vcf", "-s", "s.txt", "-o", "x"}, reading,
       "tagreach-convert: sample NOPE of s.txt is not in mixed.vcf\n"},
      {"a sample listed twice", {"mixed.vcf"}, {{"s.txt", "S1 S2 S1\n"}},
       {"mixed.vcf", "-s", "s.txt", "-o", "x"}, reading,
       "tagreach-convert: sample S1 stands twice in s.txt\n"},
      {"an empty sample list", {"mixed.vcf"}, {{"s.txt", "\n"}},
       {"mixed.vcf", "-s", "s.txt", "-o", "x"}, "", "tagreach-convert: s.txt names no sample\n"},
      {"an empty SNP list", {"mixed.vcf"}, {{"snps.txt", ""}},
       {"mixed.vcf", "--snps", "snps.txt", "-o", "x"}, "",
       "tagreach-convert: snps.txt names no SNP\n"},
      {"a SNP list that cannot be read", {"mixed.vcf"}, {},
       {"mixed.vcf", "--predictors", "none.txt", "-o", "x"}, "",
       "tagreach-convert: cannot read none.txt\n"},
      {"a gzip SNP list with text after its member", {"mixed.vcf"},
       {{"snps.txt.gz",
         std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03\x2b\x2a\x36\xe4\x02\x00\xae\x8f"
                     "\x4d\x90\x04\x00\x00\x00",
                     24) +
             "rs2\n"}},
       {"mixed.vcf", "--snps", "snps.txt.gz", "-o", "x"}, "",
       "tagreach-convert: cannot read snps.txt.gz: its gzip data is damaged or cut short, or what "
       "follows its last gzip member is not gzip data\n"},
      {"a .fam line of five columns", {"mixed.vcf"},
       {{"bad.fam", "F D1 0 0 1 1\n\nF M1 0 0 2\n"}}, {"mixed.vcf", "--fam", "bad.fam", "-o", "x"},
       reading,
       "tagreach-convert: bad.fam: line 3: expected six columns (family, individual, father, "
       "mother, sex, phenotype)\n"},
      {"a sample that two .fam lines match", {"plink.vcf"},
       {{"two.fam", "F1 A 0 0 1 1\nX F1_A 0 0 1 1\n"}},
       {"plink.vcf", "--fam", "two.fam", "-o", "x"},
       "Reading plink.vcf\n",
       "tagreach-convert: sample F1_A matches more than one line of two.fam\n"},
      {"a trio line of two names", {"mixed.vcf"}, {{"t.txt", "# child father mother\nK1 D1\n"}},
       {"mixed.vcf", "--trios", "t.txt", "-o", "x"}, reading,
       "tagreach-convert: t.txt: line 2: expected three names (child, father, mother)\n"},
      {"a child of two trio lines", {"mixed.vcf"}, {{"t.txt", "K1 D1 M1\nK1 S1 S2\n"}},
       {"mixed.vcf", "--trios", "t.txt", "-o", "x"}, reading,
       "tagreach-convert: sample K1 is a child in two lines of t.txt\n"},
      {"a sample name with a blank, which a .ped file cannot hold", {},
       {{"space.vcf",
         "##fileformat=VCFv4.2\n##contig=<ID=20>\n"
         "##FORMAT=<ID=GT,Number=1,Type=String,Description=\"Genotype\">\n"
         "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT\tS 1\n"
         "20\t1\trs1\tA\tG\t.\t.\t.\tGT\t0|1\n"}},
       {"space.vcf", "--linkage", "-o", "x"}, "Reading space.vcf\n",
       "tagreach-convert: sample name 'S 1' holds white space, which .ped and Broad files "
       "cannot hold\n"},
      {"an output directory that is not there", {"mixed.vcf"}, {},
       {"mixed.vcf", "-o", "nodir/x"}, reading + MIXED_RECORDS,
       "tagreach-convert: Can not write report file :nodir/x.info\n"},
      // Shards: --shard, --window and --array come together, for linkage
      // panels only.
      {"--array without --shard", {}, {}, {"mixed.vcf", "-o", "x", "--array", "a.pos"}, "",
       "tagreach-convert: --array needs --shard" + TRY_HELP},
      {"--window without --shard", {}, {}, {"mixed.vcf", "-o", "x", "--window", "100"}, "",
       "tagreach-convert: --window needs --shard" + TRY_HELP},
      {"--shard without --array", {}, {},
       {"mixed.vcf", "-o", "x", "--shard", "20", "--window", "100"}, "",
       "tagreach-convert: --shard needs --array SITES (the array's sites)" + TRY_HELP},
      {"--shard without --window", {}, {},
       {"mixed.vcf", "-o", "x", "--shard", "20", "--array", "a.pos"}, "",
       "tagreach-convert: --shard needs --window W (the pairwise run's window)" + TRY_HELP},
      {"a shard that ends where it starts", {}, {},
       {"mixed.vcf", "-o", "x", "--shard", "20:500-500", "--window", "1", "--array", "a"}, "",
       "tagreach-convert: invalid shard 20:500-500 (expected CHR or CHR:FROM-TO, 1-based, FROM "
       "< TO, TO not included)" +
           TRY_HELP},
      {"a shard of one position only", {}, {},
       {"mixed.vcf", "-o", "x", "--shard", "20:500", "--window", "1", "--array", "a"}, "",
       "tagreach-convert: invalid shard 20:500 (expected CHR or CHR:FROM-TO, 1-based, FROM < "
       "TO, TO not included)" +
           TRY_HELP},
      {"a window with a unit", {}, {},
       {"mixed.vcf", "-o", "x", "--shard", "20", "--window", "100kb", "--array", "a"}, "",
       "tagreach-convert: invalid window 100kb (expected a number of base pairs, 0 or more)" +
           TRY_HELP},
      {"a negative window", {}, {},
       {"mixed.vcf", "-o", "x", "--shard", "20", "--window", "-5", "--array", "a"}, "",
       "tagreach-convert: invalid window -5 (expected a number of base pairs, 0 or more)" +
           TRY_HELP},
      {"--shard with --region", {}, {},
       {"mixed.vcf", "-o", "x", "--shard", "20", "--window", "1", "--array", "a", "-r", "20"}, "",
       "tagreach-convert: --shard and --region cannot be combined" + TRY_HELP},
      {"--shard with a phased panel", {}, {},
       {"mixed.vcf", "-o", "x", "--shard", "20", "--window", "1", "--array", "a", "--broad"}, "",
       "tagreach-convert: --shard writes linkage panels only: leave out --broad and --oxford" +
           TRY_HELP},
      // Site lists.
      {"a positions list with a line of one field", {"mixed.vcf"},
       {{"p.txt", "20\t1000\nrs5\n"}}, {"mixed.vcf", "--snps", "p.txt", "-o", "x"}, "",
       "tagreach-convert: p.txt: line 2: expected CHROM POS\n"},
      {"a positions list with position 0", {"mixed.vcf"}, {{"p.txt", "# sites\n20 0\n"}},
       {"mixed.vcf", "--snps", "p.txt", "-o", "x"}, "",
       "tagreach-convert: p.txt: line 2: positions start at 1\n"},
      {"a BED line that ends where it starts", {"mixed.vcf"}, {{"a.bed", "20\t999\t999\n"}},
       {"mixed.vcf", "--snps", "a.bed", "-o", "x"}, "",
       "tagreach-convert: a.bed: line 1: END must lie after START\n"},
      {"a BED line of two fields", {"mixed.vcf"}, {{"a.bed", "track x\n20\t999\n"}},
       {"mixed.vcf", "--snps", "a.bed", "-o", "x"}, "",
       "tagreach-convert: a.bed: line 2: expected CHROM START END (BED, 0-based)\n"},
      {"a site list of comments only", {"mixed.vcf"}, {{"p.txt", "# CHROM POS\n"}},
       {"mixed.vcf", "--snps", "p.txt", "-o", "x"}, "",
       "tagreach-convert: p.txt names no SNP\n"},
      // Nothing kept, and why.
      {"a contig the file does not have", {"mixed.vcf"}, {}, {"mixed.vcf", "-r", "22", "-o", "x"},
       "Reading mixed.vcf, region 22\n",
       "tagreach-convert: mixed.vcf has no contig 22 (its contigs: 20, 21)\n"},
      {"a region without records, read through the index", {"mixed.vcf.gz", "mixed.vcf.gz.tbi"},
       {}, {"mixed.vcf.gz", "-r", "20:100000-200000", "-o", "x"},
       "Reading mixed.vcf.gz, region 20:100000-200000\nRecords read: 0\n"
       "Kept: 0 biallelic SNPs, 8 samples\n",
       "tagreach-convert: no SNP kept: no record of mixed.vcf.gz in region 20:100000-200000\n"},
      {"a region whose records are all skipped", {"mixed.vcf"}, {},
       {"mixed.vcf", "-r", "20:2000-2500", "-o", "x"},
       "Reading mixed.vcf, region 20:2000-2500\n"
       "No index for mixed.vcf: reading the whole file for the region\n"
       "Records read: 2\nKept: 0 biallelic SNPs, 8 samples\n"
       "Skipped, multi-allelic: 1 record\n"
       "Skipped, not a single-base A/C/G/T substitution (indel, symbolic or N allele): 1 record\n",
       "tagreach-convert: no SNP kept: every record read was skipped (reasons above)\n"},
      {"a positions list with a header line is read as names and matches nothing",
       {"mixed.vcf"}, {{"p.txt", "chrom pos\n20 1000\n"}},
       {"mixed.vcf", "--snps", "p.txt", "-o", "x"},
       reading + "Records read: 14\nKept: 0 biallelic SNPs, 8 samples\n"
                 "Skipped, not in the SNP list: 14 records\nNot found: 4 names of p.txt\n",
       "tagreach-convert: no SNP kept: no record of mixed.vcf is in the SNP list p.txt (read as "
       "SNP names: its first line is not CHROM POS)\n"},
      {"a VCF without records", {},
       {{"empty.vcf",
         "##fileformat=VCFv4.2\n#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT\tS1\n"}},
       {"empty.vcf", "-o", "x"},
       "Reading empty.vcf\nRecords read: 0\nKept: 0 biallelic SNPs, 1 sample\n",
       "tagreach-convert: no SNP kept: empty.vcf holds no record\n"},
      {"a shard without reference SNP", {"mixed.vcf"}, {{"a.pos", "20 1000\n"}},
       {"mixed.vcf", "--shard", "20:1-900", "--window", "100", "--array", "a.pos", "-o", "x"},
       "Reading mixed.vcf, shard 20:1-900 (array SNPs 20:1-1000)\n"
       "No index for mixed.vcf: reading the whole file for the region\n"
       "Records read: 1\nKept: 1 biallelic SNP on chromosome 20, 8 samples\n",
       "tagreach-convert: shard 20:1-900 holds no kept SNP: tagreach cannot read an empty "
       "reference panel\n"},
      {"a shard without array SNP within the window", {"mixed.vcf"}, {{"a.pos", "20 1000\n"}},
       {"mixed.vcf", "--shard", "20:2000-8000", "--window", "500", "--array", "a.pos", "-o",
        "x"},
       "Reading mixed.vcf, shard 20:2000-8000 (array SNPs 20:1500-8500)\n"
       "No index for mixed.vcf: reading the whole file for the region\n"
       "Records read: 13\nKept: 6 biallelic SNPs on chromosome 20, 8 samples\n"
       "Skipped, outside the shard and not an array site: 1 record\n"
       "Skipped, no alternate allele: 1 record\n"
       "Skipped, multi-allelic: 1 record\n"
       "Skipped, not a single-base A/C/G/T substitution (indel, symbolic or N allele): 3 "
       "records\n"
       "Skipped, no GT field: 1 record\n"
       "Written as missing: 2 no-calls, 1 call with one allele missing, 1 haploid or polyploid "
       "call\n",
       "tagreach-convert: no SNP of a.pos kept within 500 bp of shard 20:2000-8000: tagreach "
       "cannot read an empty test panel\n"},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.reason);
    ScratchDir dir;
    // Many argument cases have no fixtures at all, though their arguments name files. Their
    // messages are about the options, so the check of the options has to come before any file is
    // opened.
    CopyFixtures(dir, c.fixtures);
    for (const auto& file : c.written) dir.Write(file.first, file.second);
    const RunResult result = RunConvert(dir, c.args);
    // Failures of every kind share status 1; what went wrong is told by the message alone.
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err);
    std::set<std::string> names(c.fixtures.begin(), c.fixtures.end());
    for (const auto& file : c.written) names.insert(file.first);
    const std::vector<std::string> listed = dir.List();
    // After a failure the directory holds the inputs and nothing more, even when the run stopped
    // after reading all records. A change that opens output files earlier would leave partial
    // panels behind and fail here.
    EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()), names);
  }
}

// The reports of one run mode in two directories, one with converted
// panels and one with hand-written panels of the same data under the same
// names: the same arguments must give the same streams and report files.
void ExpectSameRun(const ScratchDir& converted, const ScratchDir& handwritten,
                   const std::vector<std::string>& args,
                   const std::vector<std::string>& reports) {
  // Both runs get identical arguments and differ in their working directory alone. File names
  // echoed in the output therefore agree, and any difference comes from the content of the panels.
  const RunResult fromConverted = RunBinary(converted.Path(), args);
  const RunResult fromHandwritten = RunBinary(handwritten.Path(), args);
  // Success is demanded first, since two runs that fail in the same way would also have equal
  // streams and status.
  EXPECT_EQ(fromConverted.status, 0) << fromConverted.err;
  EXPECT_EQ(fromConverted.status, fromHandwritten.status);
  EXPECT_EQ(fromConverted.out, fromHandwritten.out);
  EXPECT_EQ(fromConverted.err, fromHandwritten.err);
  for (const std::string& report : reports) {
    // Both files must exist before they are compared. ASSERT returns from this helper only, which
    // has to be void for that, and the caller goes on with its next run mode.
    ASSERT_TRUE(converted.Exists(report)) << report;
    ASSERT_TRUE(handwritten.Exists(report)) << report;
    EXPECT_EQ(converted.Read(report), handwritten.Read(report)) << report;
  }
}

// Converts mixed.vcf twice, for a reference panel and an array panel, and puts hand-written
// versions under the same names in a second directory. Four run modes then have to report the same
// from either directory, which tests the converted files as tagreach reads them and not just as
// text.
TEST(ConvertPanels, EveryRunModeReportsTheSameAsOnHandWrittenPanels) {
  ScratchDir converted;
  CopyFixtures(converted, {"mixed.vcf", "trios.txt", "array.snps"});
  // Without a layout option this one call writes the linkage, Broad and Oxford panels that the
  // runs below need. Standard error is printed on failure but not compared, as the Oxford panel
  // can bring its warning here.
  RunResult result = RunConvert(
      converted, {"mixed.vcf", "--trios", "trios.txt", "--predictors", "array.snps", "-o", "ref"});
  ASSERT_EQ(result.status, 0) << result.err;
  // The second panel holds the listed SNPs only. It is used in the linkage layout alone, so the
  // phased panels are left out.
  result = RunConvert(converted, {"mixed.vcf", "--trios", "trios.txt", "--snps", "array.snps",
                                  "--linkage", "-o", "array"});
  ASSERT_EQ(result.status, 0) << result.err;

  ScratchDir handwritten;
  // The names have to equal those the converter writes, because the parameter files and arguments
  // below are shared by both directories.
  for (const std::string name : {"ref.ped", "ref.info", "array.ped", "array.info",
                                 "ref.broad.haps", "ref.broad.snps", "ref.oxford.haps",
                                 "ref.oxford.snps"})
    handwritten.Write(name, ReadWholeFile(TestDataPath("convert/handwritten/" + name)));

  // Both directories get the same parameter files, so the panels remain the one thing that differs
  // between them.
  for (const ScratchDir* dir : {&converted, &handwritten}) {
    // After the settings come the number of pairs, one name per pair, then the .ped pairs and the
    // .info pairs in the same order. The second pair is the first turned round, so each panel
    // serves once on either side.
    dir->Write("pairs.par",
               "window=3000\nmaf1=0\nmaf2=0\nverbose=1\nskipself=0\nfreepass=0\nAllPairRsq=1\n"
               "ResultFileBase=pairs\nECDFFileBase=pairs\nnumber=2\narray\nswapped\n"
               "ref.ped array.ped\narray.ped ref.ped\nref.info array.info\narray.info ref.info\n");
    // The two lines after the settings name the haplotype file and then the SNP file. The Broad
    // SNP file carries the flags set from --predictors, so this run depends on them being written
    // correctly too.
    dir->Write("broad.par",
               "window=3000\nmaf=0\nverbose=1\nOneMarker=1\nTwoMarker=1\nThreeMarker=1\n"
               "TwoPanelCoverage=1\nformat=Broad\nResultFileBase=broad.txt\n"
               "ref.broad.haps\nref.broad.snps\n");
    dir->Write("oxford.par",
               "window=3000\nmaf=0\nverbose=1\nOneMarker=0\nTwoMarker=1\nThreeMarker=1\n"
               "TwoPanelCoverage=0\nformat=Oxford\nResultFileBase=oxford.txt\n"
               "ref.oxford.haps\nref.oxford.snps\n");
  }
  {
    SCOPED_TRACE("two-panel run");
    // No argument names an output file: the two reports compared here have fixed names. Each
    // directory therefore gets its own copy, and the runs cannot overwrite each other's.
    ExpectSameRun(converted, handwritten,
                  {"-pedFile1", "ref.ped", "-info1", "ref.info", "-pedFile2", "array.ped",
                   "-info2", "array.info", "-window", "3000", "-v"},
                  {"kesh_chr10_maxr2.txt", "kesh_chr10_maxr2_ecdf.txt"});
  }
  {
    SCOPED_TRACE("pairwise batch run");
    // Report names are made of the base name, the pair's name and the kind of report; the file
    // with total in its name belongs to no single pair.
    ExpectSameRun(converted, handwritten, {"pairs.par"},
                  {"pairs.array.lst.txt", "pairs.array.ecdf.txt", "pairs.array.full.table.txt",
                   "pairs.swapped.lst.txt", "pairs.swapped.ecdf.txt",
                   "pairs.swapped.full.table.txt", "pairs.total.ecdf.txt"});
  }
  {
    SCOPED_TRACE("multi-marker run, Broad layout");
    ExpectSameRun(converted, handwritten, {"broad.par"}, {"broad.txt"});
  }
  {
    SCOPED_TRACE("multi-marker run, Oxford layout");
    ExpectSameRun(converted, handwritten, {"oxford.par"}, {"oxford.txt"});
  }
  // The runs compared real estimates, not tables of one kind of value only.
  EXPECT_NE(converted.Read("kesh_chr10_maxr2.txt").find("\t0."), std::string::npos);
  const std::string broad = converted.Read("broad.txt");
  // A line for rs2 at 1500 must be in the report. Without such a check, two reports that are
  // equally empty would pass the comparison.
  EXPECT_NE(broad.find("\trs2\t1500\t"), std::string::npos);
}

// A panel file as its reader takes it: without the blank that may end a
// line, and with the Broad layout's missing allele h written as 0, the
// converter's code for it (the reader turns h into 0).
std::string AsRead(const std::string& text) {
  // Built character by character from the original text. The tests on neighbours look at text and
  // not at result, so a blank dropped from the output still counts as the separator next to an h.
  std::string result;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Drops a blank directly before a line end, one per line. With two blanks there the first is
    // kept, and so is a blank at the very end of a text without a final newline.
    if (text[i] == ' ' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    // An h counts as an allele only when it is a field of its own, after a blank and before a
    // blank, a line end or the end of the text. "s1 h 1 \n" becomes "s1 0 1\n", while the h inside
    // a name such as child stays.
    const bool missing = text[i] == 'h' && i > 0 && text[i - 1] == ' ' &&
                         (i + 1 == text.size() || text[i + 1] == ' ' || text[i + 1] == '\n');
    result += missing ? '0' : text[i];
  }
  return result;
}

// Goes the opposite way from the test above: the VCF files were made from the example panels, and
// converting them has to give those panels back. The files are compared first, then the reports of
// three run modes.
TEST(ConvertPanels, ExampleVcfsGiveTheExamplePanelsAndTheirReports) {
  // example*.vcf.gz hold the panels of examples/ (make-example-vcfs.py).
  const std::string examples = std::string(TAGREACH_SOURCE_DIR) + "/examples/";
  ScratchDir converted;
  // Each index follows its VCF in the list, as CopyFixtures requires.
  CopyFixtures(converted, {"example.vcf.gz", "example.vcf.gz.tbi", "example.fam",
                           "example-array.snps", "example-phased.vcf.gz",
                           "example-phased.vcf.gz.tbi", "example-phased.targets",
                           "example-phased.predictors"});
  // The two unphased panels come from one VCF, the second cut down by the SNP list. The phased one
  // is converted to the Broad layout only, so there is no Oxford run in this test.
  const std::vector<std::vector<std::string>> conversions = {
      {"example.vcf.gz", "--fam", "example.fam", "--linkage", "-o", "panel1"},
      {"example.vcf.gz", "--fam", "example.fam", "--snps", "example-array.snps", "--linkage",
       "-o", "panel2"},
      {"example-phased.vcf.gz", "-r", "10:1-200000", "--targets", "example-phased.targets",
       "--predictors", "example-phased.predictors", "--broad", "-o", "phased"},
  };
  for (const std::vector<std::string>& args : conversions) {
    const RunResult result = RunConvert(converted, args);
    // Stops here on failure, since everything below reads the panels of all three conversions.
    ASSERT_EQ(result.status, 0) << result.err;
  }
  ScratchDir handwritten;
  for (const std::string name : {"panel1.ped", "panel1.info", "panel2.ped", "panel2.info",
                                 "phased.broad.haps", "phased.broad.snps"}) {
    // Read from the examples directory of the source tree and not from the test data, so an edit
    // to an example panel shows up here until its VCF is changed to match.
    handwritten.Write(name, ReadWholeFile(examples + name));
    // Both sides go through AsRead, which evens out the two differences that do not matter to the
    // reader. The runs below use the files as they are and so check that the reader does treat
    // them alike.
    EXPECT_EQ(AsRead(converted.Read(name)), AsRead(handwritten.Read(name))) << name;
  }

  // The parameter files are the same on both sides again, this time with a minor allele frequency
  // limit of 0.05 where the test above uses 0.
  for (const ScratchDir* dir : {&converted, &handwritten}) {
    dir->Write("pairs.par",
               "window=100000\nmaf1=0.05\nmaf2=0.05\nverbose=1\nskipself=0\nfreepass=0\n"
               "AllPairRsq=1\nResultFileBase=pairwise\nECDFFileBase=pairwise\nnumber=2\n"
               "array\nswapped\npanel1.ped panel2.ped\npanel2.ped panel1.ped\n"
               "panel1.info panel2.info\npanel2.info panel1.info\n");
    dir->Write("broad.par",
               "window=15000\nmaf=0.05\nverbose=1\nOneMarker=1\nTwoMarker=1\nThreeMarker=1\n"
               "TwoPanelCoverage=1\nformat=Broad\nResultFileBase=broad.txt\n"
               "phased.broad.haps\nphased.broad.snps\n");
  }
  {
    SCOPED_TRACE("two-panel run");
    // No -window is given, unlike in the two-panel run above, so this run also covers the
    // program's own default for it.
    ExpectSameRun(converted, handwritten,
                  {"-pedFile1", "panel1.ped", "-info1", "panel1.info", "-pedFile2", "panel2.ped",
                   "-info2", "panel2.info", "-maf1", "0.05", "-maf2", "0.05", "-v"},
                  {"kesh_chr10_maxr2.txt", "kesh_chr10_maxr2_ecdf.txt"});
  }
  {
    SCOPED_TRACE("pairwise batch run");
    ExpectSameRun(converted, handwritten, {"pairs.par"},
                  {"pairwise.array.lst.txt", "pairwise.array.ecdf.txt",
                   "pairwise.array.full.table.txt", "pairwise.swapped.lst.txt",
                   "pairwise.swapped.ecdf.txt", "pairwise.total.ecdf.txt"});
  }
  {
    SCOPED_TRACE("multi-marker run, Broad layout");
    // Reads phased.broad.haps and phased.broad.snps, whose flags come from the --targets and
    // --predictors lists of the third conversion.
    ExpectSameRun(converted, handwritten, {"broad.par"}, {"broad.txt"});
  }
}

}  // namespace
