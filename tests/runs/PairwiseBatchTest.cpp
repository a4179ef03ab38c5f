// The pairwise batch run through the real binary: per-pair result lists and
// distributions, the total distribution, the full tables, progress messages
// and the failures that stop a run.
#include <gtest/gtest.h>

#include <unistd.h>

#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "PairwiseFixtures.h"
#include "RunBinary.h"

using namespace pairwise;

namespace {

// Content marker for a report whose existence is checked but not its text.
const std::string UNCHECKED = "<unchecked>";

// One run of the binary and all it must produce. The test body writes options and pairs into the
// parameter file, then compares status, out, err and files with what the run gave. The cases are
// brace lists without field names, so the order of the fields here fixes the meaning of every
// value in the tables below.
struct BatchCase {
  const char* reason;
  // Settings handed to ParText. A case lists just those it is about; an empty list leaves
  // ParText's own values in place.
  Overrides options;
  std::vector<PanelPair> pairs;
  int status;
  std::string out;  // after RUN_HEADER
  std::string err;
  std::map<std::string, std::string> files;  // every file the run leaves
};

// Failures name the case by its reason.
void PrintTo(const BatchCase& c, std::ostream* os) { *os << c.reason; }

// Holds no state of its own: each case builds its folder inside the test body, so cases can run
// alone or in any order.
class PairwiseBatch : public ::testing::TestWithParam<BatchCase> {};

// Runs one case from start to end in a fresh folder. The panels and the parameter file must be in
// place before the binary starts, because the parameter file names them by relative names such as
// ref3.ped.
TEST_P(PairwiseBatch, WritesExactReportsAndStreams) {
  const BatchCase& c = GetParam();
  ScratchDir dir;
  CopyPanels(dir);
  dir.Write(PAR_NAME, ParText(c.options, c.pairs));
  const RunResult result = RunBinary(dir.Path(), {PAR_NAME});

  // The checks are EXPECT, not ASSERT, so a wrong status still lets the streams and files be
  // compared, and one failed run shows every difference.
  EXPECT_EQ(result.status, c.status) << c.reason;
  // The header is expected in failing runs too: a case with status 1 and an empty out still has to
  // print it.
  EXPECT_EQ(result.out, RUN_HEADER + c.out) << c.reason;
  EXPECT_EQ(result.err, c.err) << c.reason;
  // Names are compared as whole sets before any content is read. A report too many fails as surely
  // as a missing one, so a case with an empty files map demands that OutputFiles finds nothing.
  std::set<std::string> expectedNames;
  for (const auto& file : c.files) expectedNames.insert(file.first);
  EXPECT_EQ(OutputFiles(dir), expectedNames) << c.reason;
  for (const auto& file : c.files) {
    // An UNCHECKED file has already been required by name above. A missing file has been reported
    // there as well, so it is skipped rather than read.
    if (file.second == UNCHECKED || !dir.Exists(file.first)) continue;
    EXPECT_EQ(dir.Read(file.first), file.second) << c.reason << ": " << file.first;
  }
}

// Pair builds the four file names from two stems: ref3 and test3 become ref3.ped, test3.ped,
// ref3.info and test3.info. THREE has three reference SNPs and TWO has two, which is what makes
// the divisors 3, 2 and 5 in the summaries.
const PanelPair THREE = Pair("three", "ref3", "test3");
const PanelPair TWO = Pair("two", "ref2", "test3");
const PanelPair LOC = Pair("loc", "loc", "loctest");

// Lists under maf1=0.1 and maf2=0.4. The columns are reference SNP, position, best tag, its
// position and r2; a SNP without a tag has an empty name, -1 and 0.0000. The reference filter
// removes r3, so it has no line at all. The test filter leaves t2 alone as a possible tag, so r1
// keeps its line but loses its tag.
const std::string THREE_UNDER_MAF_FILTERS =
    "r1\t1000\t\t-1\t0.0000\n"
    "r2\t2000\tt2\t2100\t1.0000\n";
const std::string TWO_UNDER_MAF_FILTERS =
    "q1\t1000\t\t-1\t0.0000\n"
    "q2\t2000\tt2\t2100\t1.0000\n";

const std::string VERBOSE_TRANSCRIPT =
    "\n"
    "Processing three\n"
    "  Reading ref SNP panel from\n"
    "    Ped:  ref3.ped\n"
    "    Info: ref3.info\n"
    "  Ignoring 1 SNPs with MAF < 0.1\n"
    "  2 SNPs remain\n"
    "  Reading test SNP panel from\n"
    "    Ped:  test3.ped\n"
    "    Info: test3.info\n"
    "  Ignoring 1 SNPs with MAF < 0.4\n"
    "  1 SNPs remain\n"
    "  Computing r2\n"
    "\n"
    "Processing two\n"
    "  Reading ref SNP panel from\n"
    "    Ped:  ref2.ped\n"
    "    Info: ref2.info\n"
    "  Ignoring 0 SNPs with MAF < 0.100000\n"
    "  2 SNPs remain\n"
    "  Reading test SNP panel from\n"
    "    Ped:  test3.ped\n"
    "    Info: test3.info\n"
    "  Ignoring 1 SNPs with MAF < 0.400000\n"
    "  1 SNPs remain\n"
    "  Computing r2\n";

// In the loc panels t0 has r2 0.5, t1 has 0 and t2 has 1. The choice goes by r2 and not by
// distance: t2 wins from 50 bases away although t1 sits on r1's own position.
const std::string LOC_BEST_T2 = "r1\t1000\tt2\t1050\t1.0000\n";

// The total distribution is built from the records of all pairs, not from their files. With one
// pair it equals that pair's file. A pair without records adds nothing, so mono plus three gives
// three's distribution. With 2 and 3 records it divides by 5, in either order of the pairs and
// even when both share a name and the second has overwritten the first's files. With no records
// the values are not numbers, yet the total file is still written.
INSTANTIATE_TEST_SUITE_P(
    Summaries, PairwiseBatch,
    ::testing::Values(
        BatchCase{"three reference SNPs: best r2 0.5, 1.0, and one with no test SNP in its window",
                  {}, {THREE}, 0, "", "",
                  {{"out.three.lst.txt", Expected("three.lst.txt")},
                   {"ecdf.three.ecdf.txt", Expected("three.ecdf.txt")},
                   {"ecdf.total.ecdf.txt", Expected("three.ecdf.txt")}}},
        BatchCase{"two pairs of 2 and 3 records: per-pair files divide by 2 and 3, the total by 5",
                  {}, {TWO, THREE}, 0, "", "",
                  {{"out.two.lst.txt", Expected("two.lst.txt")},
                   {"out.three.lst.txt", Expected("three.lst.txt")},
                   {"ecdf.two.ecdf.txt", Expected("two.ecdf.txt")},
                   {"ecdf.three.ecdf.txt", Expected("three.ecdf.txt")},
                   {"ecdf.total.ecdf.txt", Expected("total5.ecdf.txt")}}},
        BatchCase{"no pairs: only the total file, every value not a number", {}, {}, 0, "", "",
                  {{"ecdf.total.ecdf.txt", Expected("empty.ecdf.txt")}}},
        BatchCase{"reference SNPs all below maf1: an empty list and a not-a-number distribution",
                  {{"maf1", "0.05"}}, {Pair("mono", "mono", "test3"), THREE}, 0, "", "",
                  {{"out.mono.lst.txt", ""},
                   {"ecdf.mono.ecdf.txt", Expected("empty.ecdf.txt")},
                   {"out.three.lst.txt", Expected("three.lst.txt")},
                   {"ecdf.three.ecdf.txt", Expected("three.ecdf.txt")},
                   {"ecdf.total.ecdf.txt", Expected("three.ecdf.txt")}}},
        BatchCase{"one name for two pairs: the later pair's files replace the earlier's, the "
                  "total counts both",
                  {}, {Pair("dup", "ref3", "test3"), Pair("dup", "ref2", "test3")}, 0, "", "",
                  {{"out.dup.lst.txt", Expected("two.lst.txt")},
                   {"ecdf.dup.ecdf.txt", Expected("two.ecdf.txt")},
                   {"ecdf.total.ecdf.txt", Expected("total5.ecdf.txt")}}},
        BatchCase{"maf1 drops the rare reference SNP, and the test SNP below maf2 is never a tag",
                  {{"maf1", "0.1"}, {"maf2", "0.4"}}, {THREE}, 0, "", "",
                  {{"out.three.lst.txt", THREE_UNDER_MAF_FILTERS},
                   {"ecdf.three.ecdf.txt", UNCHECKED},
                   {"ecdf.total.ecdf.txt", UNCHECKED}}},
        BatchCase{"window 0 holds no test SNP, so no reference SNP is tagged", {{"window", "0"}},
                  {THREE}, 0, "", "",
                  {{"out.three.lst.txt",
                    "r1\t1000\t\t-1\t0.0000\nr2\t2000\t\t-1\t0.0000\nr3\t50000\t\t-1\t0.0000\n"},
                   {"ecdf.three.ecdf.txt", UNCHECKED},
                   {"ecdf.total.ecdf.txt", UNCHECKED}}}));

// Every case uses r1 at 1000 with candidates t0 at 900, t1 at 1000 and t2 at 1050, so the
// differences come from the options alone. Estimated, t1 scores 0 and the scan goes on to t2.
// Under freepass t1 counts as 1, which ends the scan, so t2 has no line in the table. Under
// skipself t1 has no line and t2 is chosen; with both options set the result is that of skipself.
INSTANTIATE_TEST_SUITE_P(
    SameLocus, PairwiseBatch,
    ::testing::Values(
        BatchCase{"AllPairRsq lists every candidate in ResultFileBase.name.full.table.txt up to "
                  "the perfect tag, which ends the scan",
                  {{"AllPairRsq", "1"}, {"ResultFileBase", "res"}, {"ECDFFileBase", "dist"}},
                  {LOC}, 0, "", "",
                  {{"res.loc.full.table.txt",
                    "r1\t1000\tt0\t900\t0.5000\n"
                    "r1\t1000\tt1\t1000\t0.0000\n"
                    "r1\t1000\tt2\t1050\t1.0000\n"},
                   {"res.loc.lst.txt", LOC_BEST_T2},
                   {"dist.loc.ecdf.txt", Expected("one-perfect.ecdf.txt")},
                   {"dist.total.ecdf.txt", Expected("one-perfect.ecdf.txt")}}},
        BatchCase{"freepass gives the same-locus test SNP r2 1 without estimating and stops there",
                  {{"AllPairRsq", "1"}, {"freepass", "1"}}, {LOC}, 0, "", "",
                  {{"out.loc.full.table.txt",
                    "r1\t1000\tt0\t900\t0.5000\n"
                    "r1\t1000\tt1\t1000\t1.0000\n"},
                   {"out.loc.lst.txt", "r1\t1000\tt1\t1000\t1.0000\n"},
                   {"ecdf.loc.ecdf.txt", Expected("one-perfect.ecdf.txt")},
                   {"ecdf.total.ecdf.txt", Expected("one-perfect.ecdf.txt")}}},
        BatchCase{"skipself leaves the same-locus test SNP out of the table and the choice",
                  {{"AllPairRsq", "1"}, {"skipself", "1"}}, {LOC}, 0, "", "",
                  {{"out.loc.full.table.txt",
                    "r1\t1000\tt0\t900\t0.5000\n"
                    "r1\t1000\tt2\t1050\t1.0000\n"},
                   {"out.loc.lst.txt", LOC_BEST_T2},
                   {"ecdf.loc.ecdf.txt", UNCHECKED},
                   {"ecdf.total.ecdf.txt", UNCHECKED}}},
        BatchCase{"skipself decides before freepass",
                  {{"AllPairRsq", "1"}, {"skipself", "1"}, {"freepass", "1"}}, {LOC}, 0, "", "",
                  {{"out.loc.full.table.txt",
                    "r1\t1000\tt0\t900\t0.5000\n"
                    "r1\t1000\tt2\t1050\t1.0000\n"},
                   {"out.loc.lst.txt", LOC_BEST_T2},
                   {"ecdf.loc.ecdf.txt", UNCHECKED},
                   {"ecdf.total.ecdf.txt", UNCHECKED}}},
        BatchCase{"without AllPairRsq no full table is written", {}, {LOC}, 0, "", "",
                  {{"out.loc.lst.txt", LOC_BEST_T2},
                   {"ecdf.loc.ecdf.txt", UNCHECKED},
                   {"ecdf.total.ecdf.txt", UNCHECKED}}}));

// Both cases share their filters, pairs and expected lists, so they also show that verbose changes
// the messages and not the lists. The pairs must stay in the order THREE, TWO to match the
// transcript.
INSTANTIATE_TEST_SUITE_P(
    Progress, PairwiseBatch,
    ::testing::Values(
        BatchCase{"verbose transcript: thresholds in the default format until the first "
                  "comparison, with six decimals after it",
                  {{"verbose", "1"}, {"maf1", "0.1"}, {"maf2", "0.4"}}, {THREE, TWO}, 0,
                  VERBOSE_TRANSCRIPT, "",
                  {{"out.three.lst.txt", THREE_UNDER_MAF_FILTERS},
                   {"out.two.lst.txt", TWO_UNDER_MAF_FILTERS},
                   {"ecdf.three.ecdf.txt", UNCHECKED},
                   {"ecdf.two.ecdf.txt", UNCHECKED},
                   {"ecdf.total.ecdf.txt", UNCHECKED}}},
        BatchCase{"without verbose the batch run writes nothing to standard output",
                  {{"maf1", "0.1"}, {"maf2", "0.4"}}, {THREE, TWO}, 0, "", "",
                  {{"out.three.lst.txt", THREE_UNDER_MAF_FILTERS},
                   {"out.two.lst.txt", TWO_UNDER_MAF_FILTERS},
                   {"ecdf.three.ecdf.txt", UNCHECKED},
                   {"ecdf.two.ecdf.txt", UNCHECKED},
                   {"ecdf.total.ecdf.txt", UNCHECKED}}}));

// Each failure must leave no report behind, not even for an earlier pair that was in order. The
// messages also fix which problem is named first: for the absent panel its .info file, for a
// missing folder the full table before the list when AllPairRsq is on, and the pair's distribution
// before the total. The short panel spells out its four files because it borrows test3.info, which
// Pair could not express.
INSTANTIATE_TEST_SUITE_P(
    Failures, PairwiseBatch,
    ::testing::Values(
        BatchCase{"a test panel with fewer samples than the reference panel stops the run before "
                  "the comparison, naming both sample counts",
                  {}, {{"three", "ref3.ped", "short.ped", "ref3.info", "test3.info"}}, 1, "",
                  "The panels hold different numbers of samples: ref3.ped has 6 sample records, "
                  "short.ped has 5; both .ped files must list the same samples (family and individual ID) in the same order\n", {}},
        BatchCase{"a panel file of a later pair that does not exist fails before the first pair "
                  "is read",
                  {{"AllPairRsq", "1"}}, {THREE, Pair("gone", "absent", "test3")}, 1, "",
                  "Can not open info file :absent.info, make sure the file exist.\n"
                  "absent.info: No such file or directory\n",
                  {}},
        BatchCase{"a result list in a missing folder fails before any panel is read",
                  {{"ResultFileBase", "missing/out"}}, {THREE}, 1, "",
                  "Can not write report file :missing/out.three.lst.txt\n"
                  "missing: No such file or directory\n",
                  {}},
        BatchCase{"a full table in a missing folder fails before any panel is read",
                  {{"ResultFileBase", "missing/out"}, {"AllPairRsq", "1"}}, {THREE}, 1, "",
                  "Can not write report file :missing/out.three.full.table.txt\n"
                  "missing: No such file or directory\n",
                  {}},
        BatchCase{"a distribution file in a missing folder fails before any panel is read",
                  {{"ECDFFileBase", "missing/ecdf"}}, {THREE}, 1, "",
                  "Can not write report file :missing/ecdf.three.ecdf.txt\n"
                  "missing: No such file or directory\n",
                  {}},
        BatchCase{"a total distribution in a missing folder fails at once",
                  {{"ECDFFileBase", "missing/ecdf"}}, {}, 1, "",
                  "Can not write report file :missing/ecdf.total.ecdf.txt\n"
                  "missing: No such file or directory\n",
                  {}}));

// Covers reports that can be opened but not written, unlike the missing folders above. On Linux
// /dev/full accepts the open and fails each write with "no space left", so the error appears when
// data is written out. The message must name the report concerned and carries no second line with
// a system reason.
TEST(PairwiseBatchReports, AReportThatCannotBeWrittenEndsTheRunNamingIt) {
  for (const std::string report : {"out.three.lst.txt", "ecdf.three.ecdf.txt",
                                    "ecdf.total.ecdf.txt", "out.three.full.table.txt"}) {
    // A new folder for each report keeps the previous link from making a different report fail
    // first.
    ScratchDir dir;
    CopyPanels(dir);
    // AllPairRsq is needed for the last name in the list: without it no full table would be
    // written, and its link would go unused.
    dir.Write(PAR_NAME, ParText({{"AllPairRsq", "1"}}, {THREE}));
    // The link must exist before the run, so that the binary opens the device under the report's
    // name. Without it the run would succeed, hence the ASSERT.
    ASSERT_EQ(symlink("/dev/full", dir.PathOf(report).c_str()), 0);
    const RunResult result = RunBinary(dir.Path(), {PAR_NAME});
    EXPECT_EQ(result.status, 1) << report;
    EXPECT_EQ(result.err, "Can not write report file :" + report + "\n");
  }
}

}  // namespace
