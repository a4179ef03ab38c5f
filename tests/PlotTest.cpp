// tagreach-plot through the real script: every plot drawn from the reports
// of runs on the example panels is a PNG image, and a report without records
// draws nothing. Skipped where gnuplot is not installed.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "RunBinary.h"
#include "RunProgram.h"

namespace {

// Both paths start from the source tree, because the programs run inside a scratch folder, not in
// the repository.
const std::string PLOT_SCRIPT = std::string(TAGREACH_SOURCE_DIR) + "/tools/tagreach-plot";
const std::string EXAMPLES = std::string(TAGREACH_SOURCE_DIR) + "/examples/";

// The script runs with dir as its folder, so bare report names in args are found there and the
// images land there.
RunResult RunPlot(const ScratchDir& dir, const std::vector<std::string>& args) {
  return RunProgram(PLOT_SCRIPT, "tagreach-plot", dir.Path(), args);
}

// PNG stores integers most significant byte first: bytes 00 00 03 20 give 0x320, which is 800. The
// caller must make sure that four bytes follow from at on.
std::uint32_t BigEndian32(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  // Without the cast to unsigned char, a byte of 0x80 or more could be sign-extended into the
  // upper bits.
  for (std::size_t i = 0; i < 4; ++i)
    value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// A PNG file: the signature, then the IHDR chunk with a width and height of
// at least 100 pixels, and more than a blank image's worth of data.
void ExpectPng(const std::string& bytes) {
  const std::string signature = "\x89PNG\r\n\x1a\n";
  // This check is fatal because substr throws when its start lies past the end, and the reads
  // below go up to byte 23.
  ASSERT_GT(bytes.size(), 2000u);
  EXPECT_EQ(bytes.substr(0, 8), signature);
  // The signature fills bytes 0 to 7 and the chunk length 8 to 11, so the type stands at 12, the
  // width at 16 and the height at 20.
  EXPECT_EQ(bytes.substr(12, 4), "IHDR");
  EXPECT_GE(BigEndian32(bytes, 16), 100u);
  EXPECT_GE(BigEndian32(bytes, 20), 100u);
}

// Runs the two-panel and the pairwise batch run on the example panels in
// dir, leaving their reports there.
void RunExamples(const ScratchDir& dir) {
  // No argument names the output, so the reports get the default kesh_chr10_maxr2 names that the
  // plot cases ask for.
  const RunResult twoPanel = RunBinary(
      dir.Path(), {"-pedFile1", EXAMPLES + "panel1.ped", "-info1", EXAMPLES + "panel1.info",
                   "-pedFile2", EXAMPLES + "panel2.ped", "-info2", EXAMPLES + "panel2.info",
                   "-maf1", "0.05", "-maf2", "0.05"});
  ASSERT_EQ(twoPanel.status, 0) << twoPanel.err;
  // After number=2 come the two pair names, then one line of .ped files per pair, then one line of
  // .info files per pair. The pair swapped holds the same panels in reverse order.
  dir.Write("pairwise.par",
            "window=100000\nmaf1=0.05\nmaf2=0.05\nverbose=0\nskipself=0\nfreepass=0\n"
            "AllPairRsq=1\nResultFileBase=pairwise\nECDFFileBase=pairwise\nnumber=2\n"
            "array\nswapped\n" +
                EXAMPLES + "panel1.ped " + EXAMPLES + "panel2.ped\n" + EXAMPLES + "panel2.ped " +
                EXAMPLES + "panel1.ped\n" + EXAMPLES + "panel1.info " + EXAMPLES +
                "panel2.info\n" + EXAMPLES + "panel2.info " + EXAMPLES + "panel1.info\n");
  const RunResult pairwise = RunBinary(dir.Path(), {"pairwise.par"});
  ASSERT_EQ(pairwise.status, 0) << pairwise.err;
}

TEST(PlotReports, EveryPlotOfTheExampleReportsIsAPng) {
  if (!OnPath("gnuplot")) GTEST_SKIP() << "gnuplot is not installed";
  ScratchDir dir;
  RunExamples(dir);
  struct PlotCase {
    const char* reason;
    std::vector<std::string> args;
    std::string png;
  };
  // Without -o the image is named after the input: a distribution file swaps .txt for .png, while
  // decay and coverage put their own word before .png.
  const std::vector<PlotCase> cases = {
      {"coverage curves of both pairs and pooled, found from the ECDF base",
       {"coverage", "pairwise"}, "pairwise.coverage.png"},
      {"coverage curves from files named one by one",
       {"coverage", "-o", "chosen.png", "pairwise.array.ecdf.txt", "pairwise.total.ecdf.txt"},
       "chosen.png"},
      {"the two-panel r2 distribution", {"distribution", "kesh_chr10_maxr2_ecdf.txt"},
       "kesh_chr10_maxr2_ecdf.png"},
      {"the distribution of one pair, with its header line",
       {"distribution", "pairwise.array.ecdf.txt", "-t", "Pair array"},
       "pairwise.array.ecdf.png"},
      {"LD decay from the two-panel pair table", {"decay", "kesh_chr10_maxr2.txt"},
       "kesh_chr10_maxr2.decay.png"},
      {"LD decay from a best-tag list, untagged SNPs left out",
       {"decay", "-b", "5", "pairwise.array.lst.txt", "-o", "lst.png"}, "lst.png"},
  };
  for (const PlotCase& c : cases) {
    SCOPED_TRACE(c.reason);
    const RunResult result = RunPlot(dir, c.args);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "Wrote " + c.png + "\n");
    EXPECT_EQ(result.err, "");
    ASSERT_TRUE(dir.Exists(c.png));
    ExpectPng(dir.Read(c.png));
  }
}

TEST(PlotReports, ReportsWithoutRecordsDrawNothing) {
  if (!OnPath("gnuplot")) GTEST_SKIP() << "gnuplot is not installed";
  ScratchDir dir;
  // A distribution table with its header and all 100 bins (i = 7 gives 0.07, i = 42 gives 0.42)
  // but no number in them, so the file is not empty and still counts as holding no record.
  std::string empty = "r^2\tPDF\tCDF\t1-CDF\n";
  for (int i = 0; i < 100; ++i)
    empty += "0." + std::string(i < 10 ? "0" : "") + std::to_string(i) + "\t-nan\t-nan\t-nan\n";
  dir.Write("none.total.ecdf.txt", empty);
  dir.Write("none.lst.txt", "");
  struct FailureCase {
    std::vector<std::string> args;
    std::string err;
  };
  // The base none matches a single file, so coverage first reports that file as left out and then
  // that nothing remains, which makes two lines.
  const std::vector<FailureCase> cases = {
      {{"coverage", "none"},
       "tagreach-plot: none.total.ecdf.txt holds no record, left out\n"
       "tagreach-plot: nothing to plot: every distribution file is empty\n"},
      {{"distribution", "none.total.ecdf.txt"},
       "tagreach-plot: none.total.ecdf.txt holds no record: nothing to plot\n"},
      {{"decay", "none.lst.txt"}, "tagreach-plot: none.lst.txt holds no pair: nothing to plot\n"},
      {{"decay", "missing.txt"}, "tagreach-plot: cannot read missing.txt\n"},
      {{"coverage", "absent"}, "tagreach-plot: no file absent.*.ecdf.txt\n"},
      {{"histogram", "none.lst.txt"},
       "tagreach-plot: unknown plot histogram: coverage, distribution or decay (see "
       "tagreach-plot --help)\n"},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.args.front() + " " + c.args.back());
    const RunResult result = RunPlot(dir, c.args);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, c.err);
  }
  // Only the two inputs may be left after all the cases, so a failed plot leaves no image behind.
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"none.lst.txt", "none.total.ecdf.txt"}));
}

}  // namespace
