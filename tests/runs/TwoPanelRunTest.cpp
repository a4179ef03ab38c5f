// The two-panel run through the real binary: the pair table and the r2
// distribution, the filters and switches that change them, progress
// messages, and every way the run fails without leaving reports behind.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "RunBinary.h"

namespace {

// Runs the tagreach binary in scratch directories and compares its reports, standard output,
// standard error and exit status with expected text, byte for byte. The helpers at the top build
// the two inputs of a case: the argument list, and the table or distribution the run should write.
// RunCases joins these into a table of cases, and one parameterized test copies the fixtures, runs
// the binary and checks the result. The tests after it cover what a single fresh run cannot show:
// reports left by an earlier run, and report paths that cannot be written. Each run gets its own
// ScratchDir, except where a test reruns in the same one on purpose.
const std::string PAIR_TABLE = "kesh_chr10_maxr2.txt";
const std::string DISTRIBUTION = "kesh_chr10_maxr2_ecdf.txt";
const std::string SINGLE = "Program now runs in single marker mode.\n";
const std::string COMPUTING = "Computing r2\n";

// Copies fixtures from tests/data/twopanel into the scratch directory.
void CopyFixtures(const ScratchDir& dir, const std::vector<std::string>& names) {
  for (const std::string& name : names)
    dir.Write(name, ReadWholeFile(TestDataPath("twopanel/" + name)));
}

// The extra switches go after the four panel files, in the order given. A missing file is tested
// by passing a name that the case does not list among its fixtures.
std::vector<std::string> Args(const std::string& ped1, const std::string& info1,
                              const std::string& ped2, const std::string& info2,
                              const std::vector<std::string>& more) {
  std::vector<std::string> args = {"-pedFile1", ped1, "-info1", info1,
                                   "-pedFile2", ped2, "-info2", info2};
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// Every record in bin `bin`.
std::string AllInOneBin(int bin) {
  std::vector<std::pair<std::string, std::string>> columns;
  for (int i = 0; i < 100; ++i)
    columns.emplace_back(i == bin ? "1.0000" : "0.0000", i < bin ? "0.0000" : "1.0000");
  return TwoPanelDistributionText(columns);
}

// No records: every share is 0/0.
std::string EmptyDistribution() {
  // The minus sign is part of the expected text: the comparison is exact, so a run that printed
  // plain nan would fail.
  return TwoPanelDistributionText(std::vector<std::pair<std::string, std::string>>(100, {"-nan", "-nan"}));
}

// Records with r2 0, 0.0053, 0.5 and 1: bins 0, 49 and 99 hold a quarter
// each and the record with r2 0 lies in no bin.
std::string FourRecordDistribution() {
  std::vector<std::pair<std::string, std::string>> columns;
  for (int i = 0; i < 100; ++i) {
    const bool filled = i == 0 || i == 49 || i == 99;
    // The cumulative share rises at the filled bins only: 0.2500 for bins 0 to 48, 0.5000 for 49
    // to 98, 0.7500 at 99. It ends below 1 because the record with r2 0 counts in the total of
    // four but in no bin.
    const char* cumulative = i < 49 ? "0.2500" : i < 99 ? "0.5000" : "0.7500";
    columns.emplace_back(filled ? "0.2500" : "0.0000", cumulative);
  }
  return TwoPanelDistributionText(columns);
}

// Each of these lists names the files to copy for one set of arguments below, every file once,
// even where both panels read the same one. The case test compares the list with the directory's
// contents, so a repeated name would make it fail.
const std::vector<std::string> LINE = {"line1.ped", "line1.info", "line2.ped", "line2.info"};
const std::vector<std::string> BINS = {"bins1.ped", "bins1.info", "bins2.ped", "bins2.info"};
const std::vector<std::string> SELF = {"self.ped", "self.info"};
const std::vector<std::string> MAF = {"maf.ped", "maf.info"};

std::vector<std::string> LineArgs(const std::vector<std::string>& more) {
  return Args("line1.ped", "line1.info", "line2.ped", "line2.info", more);
}
std::vector<std::string> SelfArgs(const std::vector<std::string>& more) {
  return Args("self.ped", "self.info", "self.ped", "self.info", more);
}
std::vector<std::string> MafArgs(const std::vector<std::string>& more) {
  return Args("maf.ped", "maf.info", "maf.ped", "maf.info", more);
}

// The self fixture compared with itself within 150: a, b and c at 100, 200
// and 300, n (all no-calls) at the locus of b; sameLocus marks the pairs
// at one locus.
struct SelfPair {
  // The complete row as written when r2 is estimated, line end included. The r2 must stay the last
  // column, because SelfTable replaces whatever follows the last tab.
  const char* line;
  bool sameLocus;
};
// The rows stand in the order the report must have: by the SNP of panel 1, then by that of panel
// 2. Of the 16 possible pairs 14 are here; a with c and c with a lie 200 apart, outside the window
// of 150. Pairs count as one locus by position, not by name, so b with n is marked as well as b
// with b.
const std::vector<SelfPair> SELF_PAIRS = {
    {"a\t100\ta\t100\t1.0000\n", true},  {"a\t100\tb\t200\t1.0000\n", false},
    {"a\t100\tn\t200\t0.0000\n", false}, {"b\t200\ta\t100\t1.0000\n", false},
    {"b\t200\tb\t200\t1.0000\n", true},  {"b\t200\tn\t200\t0.0000\n", true},
    {"b\t200\tc\t300\t0.0000\n", false}, {"n\t200\ta\t100\t0.0000\n", false},
    {"n\t200\tb\t200\t0.0000\n", true},  {"n\t200\tn\t200\t0.0000\n", true},
    {"n\t200\tc\t300\t0.0000\n", false}, {"c\t300\tb\t200\t0.0000\n", false},
    {"c\t300\tn\t200\t0.0000\n", false}, {"c\t300\tc\t300\t1.0000\n", true},
};

// What becomes of a pair at one locus: its estimated r2 is kept, the row is left out (-skipSelf),
// or its r2 is set to 1 (-freePass).
enum class SameLocus { Estimate, Skip, FreePass };

std::string SelfTable(SameLocus rule) {
  std::string table;
  for (const SelfPair& pair : SELF_PAIRS) {
    // Pairs at different loci are copied unchanged under every rule. A same-locus pair under Skip
    // matches neither branch and so adds no row.
    if (!pair.sameLocus || rule == SameLocus::Estimate) {
      table += pair.line;
    } else if (rule == SameLocus::FreePass) {
      std::string line = pair.line;
      // Cutting at the last tab drops the old r2 together with its line end, so both are put back.
      // The row of b and n, which ends in 0.0000, then ends in 1.0000 with names and positions
      // untouched.
      table += line.substr(0, line.rfind('\t')) + "\t1.0000\n";
    }
  }
  return table;
}

// Self pairs of the maf fixture at window 0: 1 for every polymorphic SNP, 0
// for the monomorphic m01 and for m10, whose samples are all heterozygous.
std::string MafSelfTable(int firstSnp) {
  std::string table;
  for (int k = firstSnp; k <= 10; ++k) {
    // The longest row, that of m10, takes 27 characters, so 64 leaves ample room. A longer name or
    // position format has to be checked against this size, as snprintf would cut the row silently.
    char line[64];
    std::snprintf(line, sizeof line, "m%02d\t%d\tm%02d\t%d\t%s\n", k, 1000 * k, k, 1000 * k,
                  k == 1 || k == 10 ? "0.0000" : "1.0000");
    table += line;
  }
  return table;
}

// One run and all it must produce. The fixtures are the only files in the directory beforehand,
// and out and err are compared whole, so an unexpected extra message fails the case.
struct RunCase {
  const char* reason;
  std::vector<std::string> fixtures;
  std::vector<std::string> args;
  std::string out;
  std::string err;
  int status;
  // Expected contents of the reports; with a failure, none may exist.
  std::map<std::string, std::string> reports;
};

// Cases show as their reasons in test output.
void PrintTo(const RunCase& c, std::ostream* out) { *out << c.reason; }

// The expected output also shows how far a run got. Successful runs print COMPUTING after SINGLE,
// while the failing ones here stop at SINGLE. The -maf2 case tells the threshold used from the one
// printed: 0.05000001 appears as 0.05, yet 4 SNPs are ignored where a true 0.05 ignores 3.
std::vector<RunCase> RunCases() {
  std::vector<RunCase> cases = {
      {"pair table line: names, positions with 0 decimals (2499.6 -> 2500), r2 with 4",
       LINE, LineArgs({"-window", "1000"}), SINGLE + COMPUTING, "", 0,
       {{PAIR_TABLE, "s1\t1500\ts9\t2500\t0.1235\n"}, {DISTRIBUTION, AllInOneBin(12)}}},
      {"a window too small for any pair: empty table, shares of 0/0 written as -nan",
       LINE, LineArgs({"-window", "10"}), SINGLE + COMPUTING, "", 0,
       {{PAIR_TABLE, ""}, {DISTRIBUTION, EmptyDistribution()}}},
      {"r2 0, 0.0053, 0.5 and 1: bins 0, 49 (0.5 is not above the edge 0.50) and 99",
       BINS, Args("bins1.ped", "bins1.info", "bins2.ped", "bins2.info", {"-window", "100"}),
       SINGLE + COMPUTING, "", 0,
       {{PAIR_TABLE, "t\t1000\tu0\t1010\t0.0000\n"
                     "t\t1000\tu005\t1020\t0.0053\n"
                     "t\t1000\tu05\t1030\t0.5000\n"
                     "t\t1000\tu1\t1040\t1.0000\n"},
        {DISTRIBUTION, FourRecordDistribution()}}},
      {"the same files as both panels: two panel objects, each pair seen from both sides",
       SELF, SelfArgs({"-window", "150"}), SINGLE + COMPUTING, "", 0,
       {{PAIR_TABLE, SelfTable(SameLocus::Estimate)}}},
      {"-skipSelf leaves out the same-locus pairs, b with n included",
       SELF, SelfArgs({"-window", "150", "-skipSelf"}), SINGLE + COMPUTING, "", 0,
       {{PAIR_TABLE, SelfTable(SameLocus::Skip)}}},
      {"-freePass gives the same-locus pairs 1, even those of the no-call SNP n",
       SELF, SelfArgs({"-window", "150", "-freePass"}), SINGLE + COMPUTING, "", 0,
       {{PAIR_TABLE, SelfTable(SameLocus::FreePass)}}},
      {"with both switches -skipSelf decides",
       SELF, SelfArgs({"-freePass", "-window", "150", "-skipSelf"}), SINGLE + COMPUTING, "", 0,
       {{PAIR_TABLE, SelfTable(SameLocus::Skip)}}},
      {"no filter: every SNP of panel 1 finds its twin",
       MAF, MafArgs({"-window", "0"}), SINGLE + COMPUTING, "", 0,
       {{PAIR_TABLE, MafSelfTable(1)}}},
      {"-maf1 0.05 with -v: 3 of 10 below, m04 at exactly 0.05 stays",
       MAF, MafArgs({"-window", "0", "-maf1", "0.05", "-v"}),
       SINGLE +
           "Reading first SNP panel from maf.ped\n"
           "  Ignoring 3 SNPs with MAF < 0.05\n"
           "  7 SNPs remain\n"
           "Reading second SNP panel from maf.ped\n"
           "  Ignoring 0 SNPs with MAF < 0\n"
           "  10 SNPs remain\n" +
           COMPUTING,
       "", 0, {{PAIR_TABLE, MafSelfTable(4)}}},
      {"-maf2 filters panel 2; its threshold is written with 6 significant digits",
       MAF, MafArgs({"-window", "0", "-maf2", "0.05000001", "-v"}),
       SINGLE +
           "Reading first SNP panel from maf.ped\n"
           "  Ignoring 0 SNPs with MAF < 0\n"
           "  10 SNPs remain\n"
           "Reading second SNP panel from maf.ped\n"
           "  Ignoring 4 SNPs with MAF < 0.05\n"
           "  6 SNPs remain\n" +
           COMPUTING,
       "", 0, {{PAIR_TABLE, MafSelfTable(5)}}},
      // Failures: exact message, status 1, no report written.
      {"panel 1's .ped file cannot be opened",
       SELF, Args("missing.ped", "self.info", "self.ped", "self.info", {}), SINGLE,
       "Can not open ped file :missing.ped, make sure the file exist.\n"
       "missing.ped: No such file or directory\n",
       1, {}},
      {"panel 2's .info file cannot be opened: found before panel 1 is read",
       SELF, Args("self.ped", "self.info", "self.ped", "missing.info", {"-v"}), SINGLE,
       "Can not open info file :missing.info, make sure the file exist.\n"
       "missing.info: No such file or directory\n", 1, {}},
      {"a .ped file with fewer allele codes than its .info file has SNPs",
       {"line1.ped", "self.info"}, Args("line1.ped", "self.info", "line1.ped", "self.info", {}),
       SINGLE,
       "Ped file and info file do not match\nline1.ped: line 2: sample F i01, SNP b (column 2 of "
       "the .info file): allele code \"F\" is not a number from 0 to 65535\n",
       1, {}},
      {"a trio child with a half call stops the phasing",
       {"halfcall.ped", "halfcall.info"},
       Args("halfcall.ped", "halfcall.info", "halfcall.ped", "halfcall.info", {}), SINGLE,
       "child1 == NUCLEOTIDE_N && child2 == NUCLEOTIDE_N\n", 1, {}},
      {"panel 2 holds fewer samples than panel 1: the run stops before the comparison",
       {"self.ped", "self.info", "short.ped"},
       Args("self.ped", "self.info", "short.ped", "self.info", {}), SINGLE,
       "The panels hold different numbers of samples: self.ped has 4 sample records, short.ped "
       "has 3; both .ped files must list the same samples (family and individual ID) in the same "
       "order\n",
       1, {}},
  };
  return cases;
}

class TwoPanelRunCase : public ::testing::TestWithParam<RunCase> {};

TEST_P(TwoPanelRunCase, WritesExactReportsAndStreams) {
  const RunCase& c = GetParam();
  ScratchDir dir;
  CopyFixtures(dir, c.fixtures);
  const RunResult result = RunBinary(dir.Path(), c.args);
  EXPECT_EQ(result.out, c.out) << c.reason;
  EXPECT_EQ(result.err, c.err) << c.reason;
  EXPECT_EQ(result.status, c.status) << c.reason;

  // The directory must hold exactly the fixtures, plus both reports after a success. This catches
  // a report left by a failed run as well as any stray temporary file. The expected names are
  // sorted because the two lists are compared element by element.
  std::vector<std::string> expectedFiles = c.fixtures;
  if (c.status == 0) expectedFiles.insert(expectedFiles.end(), {PAIR_TABLE, DISTRIBUTION});
  std::sort(expectedFiles.begin(), expectedFiles.end());
  EXPECT_EQ(dir.List(), expectedFiles) << c.reason;
  for (const auto& report : c.reports) {
    // A missing report has already failed the listing check above, so it is skipped here instead
    // of being read.
    if (dir.Exists(report.first)) {
      EXPECT_EQ(dir.Read(report.first), report.second) << c.reason << ": " << report.first;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(TwoPanelRun, TwoPanelRunCase, ::testing::ValuesIn(RunCases()));

// ---------------------------------------------------------------------------
// Reruns in the same directory
// ---------------------------------------------------------------------------

TEST(TwoPanelRunReports, RerunReplacesBothReports) {
  ScratchDir dir;
  CopyFixtures(dir, LINE);
  // The old contents are far longer than the new pair table, so a run that overwrote the file
  // without shortening it would leave a tail of x and fail.
  const std::string stale(5000, 'x');
  dir.Write(PAIR_TABLE, stale);
  dir.Write(DISTRIBUTION, stale);
  ASSERT_EQ(RunBinary(dir.Path(), LineArgs({"-window", "1000"})).status, 0);
  EXPECT_EQ(dir.Read(PAIR_TABLE), "s1\t1500\ts9\t2500\t0.1235\n");
  EXPECT_EQ(dir.Read(DISTRIBUTION), AllInOneBin(12));
  // The second run expects an empty pair table where the first left a row: having no pairs must
  // still replace the file, not leave the earlier one standing.
  ASSERT_EQ(RunBinary(dir.Path(), LineArgs({"-window", "10"})).status, 0);
  EXPECT_EQ(dir.Read(PAIR_TABLE), "");
  EXPECT_EQ(dir.Read(DISTRIBUTION), EmptyDistribution());
}

TEST(TwoPanelRunReports, FailedRunLeavesEarlierReportsAsTheyWere) {
  ScratchDir dir;
  CopyFixtures(dir, {"self.ped", "self.info", "short.ped"});
  // The first run makes genuine reports to protect. The second fails because short.ped has 3
  // sample records against 4, and both files must then read exactly as before.
  ASSERT_EQ(RunBinary(dir.Path(), SelfArgs({"-window", "150"})).status, 0);
  const std::string table = dir.Read(PAIR_TABLE);
  const std::string distribution = dir.Read(DISTRIBUTION);
  const RunResult failed = RunBinary(dir.Path(), Args("self.ped", "self.info", "short.ped", "self.info", {}));
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(dir.Read(PAIR_TABLE), table);
  EXPECT_EQ(dir.Read(DISTRIBUTION), distribution);
}

// ---------------------------------------------------------------------------
// Reports that cannot be written
// ---------------------------------------------------------------------------

enum class Obstacle { Directory, FullDevice };

struct ReportFailureCase {
  const char* reason;
  std::string blockedReport;
  Obstacle obstacle;
};

TEST(TwoPanelRunReports, UnwritableReportEndsTheRunNamingTheFile) {
  const std::vector<ReportFailureCase> cases = {
      {"pair table path is a directory", PAIR_TABLE, Obstacle::Directory},
      {"pair table on a full device", PAIR_TABLE, Obstacle::FullDevice},
      {"distribution path is a directory", DISTRIBUTION, Obstacle::Directory},
      {"distribution on a full device", DISTRIBUTION, Obstacle::FullDevice},
  };
  for (const ReportFailureCase& c : cases) {
    // A fresh directory for each case keeps one obstacle from affecting the next. The reason is
    // attached to the checks because all cases share one test.
    ScratchDir dir;
    CopyFixtures(dir, LINE);
    if (c.obstacle == Obstacle::Directory) {
      std::filesystem::create_directory(dir.PathOf(c.blockedReport));
    } else {
      ASSERT_EQ(symlink("/dev/full", dir.PathOf(c.blockedReport).c_str()), 0) << c.reason;
    }
    const RunResult result = RunBinary(dir.Path(), LineArgs({"-window", "1000"}));
    EXPECT_EQ(result.status, 1) << c.reason;
    // COMPUTING is expected although the run fails: the error over a report comes after that
    // message, unlike the input errors in RunCases.
    EXPECT_EQ(result.out, SINGLE + COMPUTING) << c.reason;
    EXPECT_EQ(result.err, "Can not write report file :" + c.blockedReport + "\n") << c.reason;
    // The two reports take their places together: neither is written.
    const std::string other = c.blockedReport == PAIR_TABLE ? DISTRIBUTION : PAIR_TABLE;
    // Checked with each report blocked in turn, so neither order of writing the two could leave
    // one behind without the other.
    EXPECT_FALSE(dir.Exists(other)) << c.reason;
  }
}

}  // namespace
