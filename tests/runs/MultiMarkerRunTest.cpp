// The multi-marker run end to end: parameter file, MAF filter and sort, the
// predictor scan and its table, run through the program.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "PhasedPanelFixtures.h"
#include "RunBinary.h"

namespace {

using namespace phased_fixtures;

// Holds the text of the two input files for one run. Each line of snps gives a name, a position, a
// target flag and a predictor flag, so "T 1000 1 0" is a target that may not predict. The letters
// of each BroadHaps string follow the order of the snps lines. The expected tables show the flags
// counting in two-panel coverage but not in normal mode: D of COVERAGE has 0 0 and still gets its
// own row in normal mode.
struct Panel {
  std::string snps;
  std::string haps;
};

// Loads a panel from test data instead of spelling it out. Both files must share the stem given as
// name. It is called from inside ScanCases, so the files are read while a test runs, not during
// static initialization.
Panel FixturePanel(const std::string& name) {
  return {ReadWholeFile(TestDataPath("multimarker/" + name + ".snps")),
          ReadWholeFile(TestDataPath("multimarker/" + name + ".haps"))};
}

// Builds parameter text by letting the callback change a default ParOptions, so a case states just
// what differs from the defaults. The text stays well formed this way; malformed text comes from
// EditedPar or from cutting the default text by hand.
std::string Par(const std::function<void(ParOptions&)>& edit) {
  ParOptions options;
  edit(options);
  return options.Text();
}

// Target-only T at 1000 with predictors at distance 1000 (P1, r2 1/4) and
// 1001 (P2, identical to T), on the upper side of T.
const Panel UPPER_WINDOW = {"T 1000 1 0\nP1 2000 0 1\nP2 2001 0 1\n",
                            BroadHaps({"AGA", "AGA", "AGA", "ATA", "CGC", "CTC", "CTC", "CTC"})};
// The same on the lower side: P2 at -1, P1 at 0.
const Panel LOWER_WINDOW = {"P2 -1 0 1\nP1 0 0 1\nT 1000 1 0\n",
                            BroadHaps({"AGA", "AGA", "AGA", "ATA", "CGC", "CTC", "CTC", "CTC"})};
// A and B identical, C different, D far from all.
const Panel NORMAL = {"A 100 1 1\nB 200 1 1\nC 300 1 1\nD 100000 1 1\n",
                      BroadHaps({"AAGC", "AATC", "CCGT", "CCGT"})};
// Two identical SNPs.
const Panel TWIN = {"X 100 1 1\nY 200 1 1\n", BroadHaps({"AA", "AA", "CC", "CC"})};
// X and Y identical, Z monomorphic.
const Panel TRIPLET = {"X 100 1 1\nY 200 1 1\nZ 300 1 1\n", BroadHaps({"AAG", "AAG", "CCG", "CCG"})};
// A targets and predicts; B only targets (r2 1/4 with A); D, identical to B,
// neither targets nor predicts.
const Panel COVERAGE = {"A 100 1 1\nB 200 1 0\nD 300 0 0\n",
                        BroadHaps({"GAA", "GAA", "GAA", "TAA", "GCC", "TCC", "TCC", "TCC"})};
// Out of position order, two SNPs at one position.
const Panel UNSORTED = {"rs2 300 1 1\nrs10 300 1 1\nrs1 100 1 1\n", BroadHaps({"AAA", "CCC"})};
// Out of position order with monomorphic SNPs (X1, X2) among them, and two
// target-only SNPs named D at one position: D1 (alternating alleles,
// independent of every predictor) before D2 (the pattern every predictor
// has) in the file.
const Panel SHUFFLED = {
    "C 300 1 1\nX1 350 1 1\nA 100 1 1\nD 500 1 0\nB 200 1 1\nX2 150 1 1\nF 700 1 1\nE 600 1 1\n"
    "D 500 1 0\n",
    BroadHaps({"AGGAATCAC", "AGGGATCAC", "AGGAATCAC", "AGGGATCAC", "CGTATTGCT", "CGTGTTGCT",
               "CGTATTGCT", "CGTGTTGCT"})};
// Minor-allele frequencies 1/4, 1/8 and 1/2.
const Panel FREQUENCIES = {"S1 100 1 1\nS2 200 1 1\nS3 300 1 1\n",
                           BroadHaps({"AGA", "AGC", "AGA", "AGC", "AGA", "AGC", "CGA", "CTC"})};

// Ends one table row. The cells are target name and position, then a name and position for each
// predictor slot, then r2: 2 + 2*2 + 1 = 7 columns, or 9 with a third slot.
std::string Line(const std::string& cells) { return cells + "\n"; }
// Fills the name and position cells of the second slot when a single predictor is reported. The
// trailing tab leads into the next cell, so r2 or NO_THIRD can be appended directly.
const std::string ONE = "No need of 2nd predictor\tNA\t";
// Fills the third slot in nine-column tables. The output is compared byte for byte, so the
// spelling "3nd" is part of the expected text.
const std::string NO_THIRD = "No need of 3nd predictor\tNA\t";
// Fills both predictor slots of a target without a reported predictor; the r2 cell is then 0. It
// is expected not just when the window is empty: D1 of SHUFFLED has neighbours, but its r2 with
// each of them is 0.
const std::string ALONE = "No enough neighbor\tNA\tNo enough neighbor\tNA\t";
// Must stay below ALONE, because these constants are initialized in the order they are defined.
const std::string ALONE3 = ALONE + "No enough neighbor\tNA\t";

// Gives the stdout of a verbose run that gets as far as the r2 scan. mafLine has to bring its own
// indentation and line breaks. Runs that stop earlier cannot use it, since the "Computing r2" line
// would be missing from their output.
std::string VerboseOut(const std::string& mafLine) {
  return RUN_PREAMBLE +
         "\n  Reading ref SNP panel from\n    Haps:  panel.haps\n    Info: panel.snps\n" + mafLine +
         "  Computing r2\n";
}

// Describes one complete run: the inputs, then everything Check compares. The members are filled
// by position in the case lists, so reordering them would break or silently change those lists.
struct RunCase {
  const char* reason;
  Panel panel;
  std::string par;
  int status;
  std::string out;
  std::string err;
  // A run that drops every SNP still writes a header, so such cases put HEADER7 or HEADER9 here
  // rather than leaving the string empty.
  std::string table;  // empty: no table is written
};

// Lists runs that are expected to succeed: each has exit status 0 and nothing on stderr, and the
// table carries the result. Rejected inputs belong in ParFileCases.
std::vector<RunCase> ScanCases() {
  const Panel predictors = FixturePanel("haplotype-predictors");
  // Turns on two-panel coverage and sets the three search steps for one, two and three predictors.
  // Window and MAF threshold keep their defaults, so the window cases built with it run at 1000.
  auto coverage = [](int one, int two, int three) {
    return Par([=](ParOptions& p) {
      p.twoPanelCoverage = 1;
      p.oneMarker = one;
      p.twoMarker = two;
      p.threeMarker = three;
    });
  };
  // In normal mode a target with a neighbour reports itself with r2 1. D of NORMAL shows that the
  // neighbour is required: its alleles split the haplotypes exactly as A's do, but it lies 99700
  // from C, the nearest SNP, so its row is ALONE with 0.
  return {
      {"a threshold above every MAF leaves the header only (7 columns)", NORMAL,
       Par([](ParOptions& p) { p.maf = "0.6"; }), 0, RUN_PREAMBLE, "", HEADER7},
      {"a threshold above every MAF leaves the header only (9 columns)", NORMAL,
       Par([](ParOptions& p) {
         // A minor-allele frequency cannot exceed 0.5, so 0.6 removes every SNP whatever the panel
         // holds.
         p.maf = "0.6";
         p.threeMarker = 1;
       }),
       0, RUN_PREAMBLE, "", HEADER9},
      {"normal mode: every target with a neighbour is its own predictor; D is alone", NORMAL,
       Par([](ParOptions&) {}), 0, RUN_PREAMBLE, "",
       HEADER7 + Line("A\t100\tA\t100\t" + ONE + "1") + Line("B\t200\tB\t200\t" + ONE + "1") +
           Line("C\t300\tC\t300\t" + ONE + "1") + Line("D\t100000\t" + ALONE + "0")},
      {"normal mode with ThreeMarker on: 9 columns", NORMAL,
       Par([](ParOptions& p) { p.threeMarker = 1; }), 0, RUN_PREAMBLE, "",
       HEADER9 + Line("A\t100\tA\t100\t" + ONE + NO_THIRD + "1") +
           Line("B\t200\tB\t200\t" + ONE + NO_THIRD + "1") +
           Line("C\t300\tC\t300\t" + ONE + NO_THIRD + "1") + Line("D\t100000\t" + ALONE3 + "0")},
      {"a predictor at exactly the window above the target is inside, one beyond is not",
       UPPER_WINDOW, coverage(1, 1, 0), 0, RUN_PREAMBLE, "",
       HEADER7 + Line("T\t1000\tP1\t2000\t" + ONE + "0.25")},
      {"a window one larger takes in the identical predictor", UPPER_WINDOW,
       Par([](ParOptions& p) {
         // P2 lies 2001 - 1000 = 1001 from T and now falls inside the window. Its r2 of 1 beats
         // the 1/4 of P1, so the reported predictor changes from P1 to P2.
         p.twoPanelCoverage = 1;
         p.window = "1001";
       }),
       0, RUN_PREAMBLE, "", HEADER7 + Line("T\t1000\tP2\t2001\t" + ONE + "1")},
      {"the window below the target: at exactly the window inside, beyond it not", LOWER_WINDOW,
       coverage(1, 1, 0), 0, RUN_PREAMBLE, "", HEADER7 + Line("T\t1000\tP1\t0\t" + ONE + "0.25")},
      {"the window below the target, one larger (exponent notation)", LOWER_WINDOW,
       Par([](ParOptions& p) {
         p.twoPanelCoverage = 1;
         // 1.001e3 is 1001, exactly the distance from T at 1000 to P2 at -1. A reader that stopped
         // at the decimal point would take a window of 1 and find no neighbour.
         p.window = "1.001e3";
       }),
       0, RUN_PREAMBLE, "", HEADER7 + Line("T\t1000\tP2\t-1\t" + ONE + "1")},
      {"two-panel coverage: only targets get lines; a target-only SNP gets its best predictor",
       COVERAGE, coverage(1, 1, 0), 0, RUN_PREAMBLE, "",
       HEADER7 + Line("A\t100\tA\t100\t" + ONE + "1") + Line("B\t200\tA\t100\t" + ONE + "0.25")},
      {"the same panel in normal mode: every SNP is its own predictor", COVERAGE,
       Par([](ParOptions&) {}), 0, RUN_PREAMBLE, "",
       HEADER7 + Line("A\t100\tA\t100\t" + ONE + "1") + Line("B\t200\tB\t200\t" + ONE + "1") +
           Line("D\t300\tD\t300\t" + ONE + "1")},
      {"OneMarker off: the target is the first member of its best pair, never the second", TWIN,
       Par([](ParOptions& p) { p.oneMarker = 0; }), 0, RUN_PREAMBLE, "",
       HEADER7 + Line("X\t100\tX\t100\tY\t200\t1") + Line("Y\t200\t" + ALONE + "0")},
      {"all three steps off: no target has a predictor", TWIN,
       Par([](ParOptions& p) {
         // ThreeMarker stays at its default, which is off, so clearing these two leaves no search
         // step. Both rows then read ALONE although X and Y are identical and within the window.
         p.oneMarker = 0;
         p.twoMarker = 0;
       }),
       0, RUN_PREAMBLE, "", HEADER7 + Line("X\t100\t" + ALONE + "0") + Line("Y\t200\t" + ALONE + "0")},
      {"triples only: the target may be any member of its triple", TRIPLET,
       Par([](ParOptions& p) {
         // With triples alone, Y is reported as the second member of X, Y, Z, unlike the pair case
         // above, where the second member gets no predictor. Z is monomorphic, so no r2 can be
         // gained for it and its row stays at 0.
         p.oneMarker = 0;
         p.twoMarker = 0;
         p.threeMarker = 1;
       }),
       0, RUN_PREAMBLE, "",
       HEADER9 + Line("X\t100\tX\t100\tY\t200\tZ\t300\t1") +
           Line("Y\t200\tX\t100\tY\t200\tZ\t300\t1") + Line("Z\t300\t" + ALONE3 + "0")},
      {"three predictors reach 1 where pairs reach 3/7; a pair reaching 1 needs no third",
       predictors, coverage(1, 1, 1), 0, RUN_PREAMBLE, "",
       HEADER9 + Line("T\t400\tM1\t100\tM2\t200\tM3\t300\t1") +
           Line("T2\t500\tM1\t100\tM2\t200\t" + NO_THIRD + "1")},
      {"ThreeMarker off: the first of the tied best pairs, 7 columns", predictors, coverage(1, 1, 0),
       0, RUN_PREAMBLE, "",
       HEADER7 + Line("T\t400\tM1\t100\tM2\t200\t0.428571") + Line("T2\t500\tM1\t100\tM2\t200\t1")},
      {"pairs off: the triple replaces a weaker single predictor", predictors, coverage(1, 0, 1), 0,
       RUN_PREAMBLE, "",
       HEADER9 + Line("T\t400\tM1\t100\tM2\t200\tM3\t300\t1") +
           Line("T2\t500\tM1\t100\tM2\t200\tM3\t300\t0.428571")},
      {"singles only: the first of the tied best predictors", predictors, coverage(1, 0, 0), 0,
       RUN_PREAMBLE, "",
       HEADER7 + Line("T\t400\tM1\t100\t" + ONE + "0.142857") +
           Line("T2\t500\tM1\t100\t" + ONE + "0.333333")},
      {"records are sorted by position, then by name as text", UNSORTED, Par([](ParOptions&) {}), 0,
       RUN_PREAMBLE, "",
       HEADER7 + Line("rs1\t100\trs1\t100\t" + ONE + "1") + Line("rs10\t300\trs10\t300\t" + ONE + "1") +
           Line("rs2\t300\trs2\t300\t" + ONE + "1")},
      {"dropped SNPs leave no gap; the sort keeps the file order of equal position and name",
       SHUFFLED,
       Par([](ParOptions& p) {
         // Drops X1 and X2, whose frequency is 0, and keeps the other seven records. Of the two D
         // rows, the uncorrelated D1 must come first and D2 second; swapped rows would mean that
         // the sort lost the file order. D2 ties at r2 1 with all predictors and takes the first
         // by position, A.
         p.maf = "0.1";
         p.twoMarker = 0;
         p.twoPanelCoverage = 1;
       }),
       0, RUN_PREAMBLE, "",
       HEADER7 + Line("A\t100\tA\t100\t" + ONE + "1") + Line("B\t200\tB\t200\t" + ONE + "1") +
           Line("C\t300\tC\t300\t" + ONE + "1") + Line("D\t500\t" + ALONE + "0") +
           Line("D\t500\tA\t100\t" + ONE + "1") + Line("E\t600\tE\t600\t" + ONE + "1") +
           Line("F\t700\tF\t700\t" + ONE + "1")},
      {"verbose: a SNP whose MAF equals the threshold stays", FREQUENCIES,
       Par([](ParOptions& p) {
         p.verbose = 1;
         // S1 has 2 minor alleles in 8 haplotypes, exactly 0.25, and stays because the test is
         // "less than". S2 with 1/8 is dropped. Both 0.25 and 1/8 are exact in binary, so rounding
         // cannot blur the comparison.
         p.maf = "0.25";
       }),
       0, VerboseOut("  Ignoring 1 SNPs with MAF < 0.25\n  2 SNPs remain\n"), "",
       HEADER7 + Line("S1\t100\tS1\t100\t" + ONE + "1") + Line("S3\t300\tS3\t300\t" + ONE + "1")},
      {"verbose 2 is on; a threshold of 0 drops nothing", FREQUENCIES,
       Par([](ParOptions& p) { p.verbose = 2; }), 0,
       VerboseOut("  Ignoring 0 SNPs with MAF < 0\n  3 SNPs remain\n"), "",
       HEADER7 + Line("S1\t100\tS1\t100\t" + ONE + "1") + Line("S2\t200\tS2\t200\t" + ONE + "1") +
           Line("S3\t300\tS3\t300\t" + ONE + "1")},
      {"a threshold in exponent notation prints in the default form", FREQUENCIES,
       Par([](ParOptions& p) {
         p.verbose = 1;
         // S2 has frequency 1/8 = 0.125, just below 0.13, so one SNP is dropped. The message must
         // show the parsed number, 0.13, and not the text from the file.
         p.maf = "1.3e-1";
       }),
       0, VerboseOut("  Ignoring 1 SNPs with MAF < 0.13\n  2 SNPs remain\n"), "",
       HEADER7 + Line("S1\t100\tS1\t100\t" + ONE + "1") + Line("S3\t300\tS3\t300\t" + ONE + "1")},
  };
}

// A ParOptions text with one line replaced (0-based) or the lines cut.
std::string EditedPar(int line, const std::string& replacement) {
  // Works on the finished text because ParOptions writes the keys itself, so a wrong key or a
  // stray blank has to be put in afterwards.
  std::string text = ParOptions().Text();
  std::vector<std::string> lines;
  size_t start = 0;
  // Keeps the line break with each line: in "window=1000\n" the break is at index 11, so 12
  // characters are stored and the next search starts at 12. Text after the last break would not be
  // stored.
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end + 1 - start));
  // The replacement needs its own "\n", or it would run into the following line. The index is not
  // checked and must name an existing line. It is 0-based while the program's messages count from
  // 1, so index 2 shows up as run.par:3.
  lines[static_cast<size_t>(line)] = replacement;
  std::string joined;
  for (const std::string& l : lines) joined += l;
  return joined;
}

// Covers how the parameter file is read, plus failures that come after it was accepted. The
// expected stdout tells them apart: INVALID_PAR when the reader rejects the file, RUN_PREAMBLE
// when the run itself fails later.
std::vector<RunCase> ParFileCases() {
  // Shared by the accepted variants. Getting the same table as the untouched defaults shows that
  // the odd spelling was read as the same values.
  const std::string defaultTable = HEADER7 + Line("A\t100\tA\t100\t" + ONE + "1") +
                                   Line("B\t200\tB\t200\t" + ONE + "1") +
                                   Line("C\t300\tC\t300\t" + ONE + "1") +
                                   Line("D\t100000\t" + ALONE + "0");
  const std::string defaults = ParOptions().Text();
  // Replaces everything before "verbose=" with the first two keys in reverse order and leaves the
  // rest as it was, so the order is the sole reason for the rejection.
  const std::string swapped = "maf=0\nwindow=1000\n" + defaults.substr(defaults.find("verbose="));
  const std::string tenLines = defaults.substr(0, defaults.rfind("panel.snps"));
  std::string line254 = "window=1000";
  // Pads with blanks, which are accepted after a value, so the length of the line is the one thing
  // under test.
  line254.resize(254, ' ');
  std::string line255 = line254 + " ";
  const std::string bad = "";
  return {
      {"the defaults run", NORMAL, defaults, 0, RUN_PREAMBLE, "", defaultTable},
      {"a blank between the key and its '=' fails", NORMAL, EditedPar(0, "window =1000\n"), 1,
       INVALID_PAR,
       "run.par:1: expected a line starting \"window=\", found \"window =1000\" (no blank may "
       "stand between a key and its =)\n",
       bad},
      {"a blank before the key fails", NORMAL, EditedPar(0, " window=1000\n"), 1, INVALID_PAR,
       "run.par:1: expected a line starting \"window=\", found \" window=1000\"\n", bad},
      {"blanks after the '=' and words after the value are accepted", NORMAL,
       EditedPar(0, "window=   1000 bp\n"), 0, RUN_PREAMBLE, "", defaultTable},
      {"keys in another order fail", NORMAL, swapped, 1, INVALID_PAR,
       "run.par:1: expected a line starting \"window=\", found \"maf=0\"\n", bad},
      {"ten lines fail", NORMAL, tenLines, 1, INVALID_PAR,
       "run.par: the file ends after line 10; the next line should hold the SNP file\n", bad},
      {"an empty file fails", NORMAL, "", 1, INVALID_PAR,
       "run.par: the file ends before line 1; the next line should hold \"window=\" and a number\n",
       bad},
      {"a word where the verbose number belongs fails", NORMAL, EditedPar(2, "verbose=yes\n"), 1,
       INVALID_PAR, "run.par:3: verbose= takes an integer, found \"verbose=yes\"\n", bad},
      {"a NUL byte in a line fails", NORMAL, EditedPar(1, std::string("maf=0\0x\n", 8)), 1,
       INVALID_PAR, "run.par:2: a NUL byte; this is not a text file\n", bad},
      {"a key in lower case fails", NORMAL, EditedPar(3, "onemarker=1\n"), 1, INVALID_PAR,
       "run.par:4: expected a line starting \"OneMarker=\", found \"onemarker=1\"\n", bad},
      {"an empty haplotype-file line fails", NORMAL, EditedPar(9, "\n"), 1, INVALID_PAR,
       "run.par:10: expected the haplotype file, found \"\"\n", bad},
      {"a line of 254 characters before its break is read whole", NORMAL,
       EditedPar(0, line254 + "\n"), 0, RUN_PREAMBLE, "", defaultTable},
      {"a line of 255 characters is split: its line break does not scan as maf", NORMAL,
       EditedPar(0, line255 + "\n"), 1, INVALID_PAR,
       "run.par:1: expected a line starting \"maf=\", found \"\" (the rest of a line longer than 254 "
       "characters)\n",
       bad},
      {"the format in lower case passes the reader and fails the run", NORMAL,
       Par([](ParOptions& p) { p.format = "broad"; }), 1, RUN_PREAMBLE,
       "Error in reading format from par file\n", bad},
      {"an unknown format fails after the verbose lines", NORMAL,
       Par([](ParOptions& p) {
         // The format is a plain string to the parameter reader, so it is rejected later. With
         // verbose on, the panel file names are expected on stdout before the error.
         p.format = "Plink";
         p.verbose = 1;
       }),
       1, RUN_PREAMBLE + "\n  Reading ref SNP panel from\n    Haps:  panel.haps\n    Info: panel.snps\n",
       "Error in reading format from par file\n", bad},
      {"a result table in a missing directory fails before the panel is read, naming the file",
       NORMAL,
       Par([](ParOptions& p) {
         // The panel itself is valid, and the expected stdout ends before the MAF line, which
         // places the failure ahead of the filter and the scan. The second stderr line names the
         // missing directory.
         p.result = "missing/table.txt";
         p.verbose = 1;
       }),
       1, RUN_PREAMBLE + "\n  Reading ref SNP panel from\n    Haps:  panel.haps\n    Info: panel.snps\n",
       "Can not write report file :missing/table.txt\nmissing: No such file or directory\n", bad},
  };
}

// Runs one case and compares everything it leaves behind. The file names written here must match
// the defaults in ParOptions, which the parameter text refers to.
void Check(const RunCase& c) {
  // Adds the reason to each failure message; without it, a failure inside the loop would not tell
  // which case it came from.
  SCOPED_TRACE(c.reason);
  ScratchDir dir;
  dir.Write("panel.snps", c.panel.snps);
  dir.Write("panel.haps", c.panel.haps);
  const RunResult run = RunPar(dir, c.par);
  // Status, stdout and stderr are checked with EXPECT, so one mismatch does not hide the others.
  EXPECT_EQ(run.status, c.status);
  EXPECT_EQ(run.out, c.out);
  EXPECT_EQ(run.err, c.err);
  if (c.table.empty()) {
    EXPECT_FALSE(dir.Exists("table.txt"));
  } else {
    // ASSERT leaves Check at once if the table is missing, so the read below is not tried. It
    // returns from this call alone, and the loop in the test goes on with the next case.
    ASSERT_TRUE(dir.Exists("table.txt"));
    EXPECT_EQ(dir.Read("table.txt"), c.table);
  }
}

TEST(MultiMarkerRun, ScanWritesTheExpectedTableForEachCase) {
  for (const RunCase& c : ScanCases()) Check(c);
}

TEST(MultiMarkerRun, ParameterFileCases) {
  for (const RunCase& c : ParFileCases()) Check(c);
}

TEST(MultiMarkerRun, ParameterFileThatCannotBeOpenedIsInvalid) {
  ScratchDir dir;
  // Calls the binary directly with a name for which no file was written. The preamble is spelled
  // out below because it contains that name.
  const RunResult run = RunBinary(dir.Path(), {"nothere.par"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out,
            "Reading par file from nothere.par\nProgram now runs in multiple marker mode.\n"
            "Invalid par file!!\n");
  EXPECT_EQ(run.err, "nothere.par: cannot be read: No such file or directory\n");
}

TEST(MultiMarkerRun, ResultTableThatCannotBeWrittenFailsNamingTheFile) {
  struct stat info;
  // On Linux /dev/full can be opened, but each write to it fails for lack of space. This reaches
  // the failure after a successful open, which the missing-directory case cannot. Systems without
  // the device skip the test.
  if (stat("/dev/full", &info) != 0) GTEST_SKIP() << "no /dev/full here";
  ScratchDir dir;
  dir.Write("panel.snps", NORMAL.snps);
  dir.Write("panel.haps", NORMAL.haps);
  const RunResult run = RunPar(dir, Par([](ParOptions& p) { p.result = "/dev/full"; }));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, RUN_PREAMBLE);
  // Unlike the missing-directory case, a single line is expected here, with no reason after it.
  EXPECT_EQ(run.err, "Can not write report file :/dev/full\n");
}

}  // namespace
