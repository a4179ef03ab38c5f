// tagreach-plot through the real script: every plot drawn from the reports
// of runs on the example panels is a PNG, PDF or SVG file as its name asks,
// and a wrong, empty or record-less input draws nothing and fails. Skipped
// where gnuplot is not installed.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "RunBinary.h"
#include "RunProgram.h"

namespace {

const std::string PLOT_SCRIPT = std::string(TAGREACH_SOURCE_DIR) + "/tools/tagreach-plot";
const std::string EXAMPLES = std::string(TAGREACH_SOURCE_DIR) + "/examples/";

// The plot checks counts files with the tagreach-pool of this build.
RunResult RunPlot(const ScratchDir& dir, const std::vector<std::string>& args) {
  setenv("TAGREACH_POOL", TAGREACH_POOL_BINARY, 1);
  return RunProgram(PLOT_SCRIPT, "tagreach-plot", dir.Path(), args);
}

std::uint32_t BigEndian32(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i)
    value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// The kind of image a file's first bytes show: "png", "pdf", "svg" or "".
std::string ImageKind(const std::string& bytes) {
  if (bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0) return "png";
  if (bytes.compare(0, 5, "%PDF-") == 0) return "pdf";
  if (bytes.compare(0, 5, "<?xml") == 0 && bytes.find("<svg") != std::string::npos &&
      bytes.find("</svg>") != std::string::npos)
    return "svg";
  return "";
}

// A PNG file: the signature, then the IHDR chunk with a width and height of
// at least 100 pixels, and more than a blank image's worth of data.
void ExpectPng(const std::string& bytes) {
  const std::string signature = "\x89PNG\r\n\x1a\n";
  ASSERT_GT(bytes.size(), 2000u);
  EXPECT_EQ(bytes.substr(0, 8), signature);
  EXPECT_EQ(bytes.substr(12, 4), "IHDR");
  EXPECT_GE(BigEndian32(bytes, 16), 100u);
  EXPECT_GE(BigEndian32(bytes, 20), 100u);
}

// A run of tagreach-plot that must fail with exactly this message and
// print nothing on standard output.
struct FailureCase {
  std::vector<std::string> args;
  std::string err;
};

void ExpectFailures(const ScratchDir& dir, const std::vector<FailureCase>& cases) {
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.args.front() + " " + c.args.back());
    const RunResult result = RunPlot(dir, c.args);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, c.err);
  }
}

// Runs the two-panel and the pairwise batch run on the example panels in
// dir, leaving their reports there.
void RunExamples(const ScratchDir& dir) {
  const RunResult twoPanel = RunBinary(
      dir.Path(), {"-pedFile1", EXAMPLES + "panel1.ped", "-info1", EXAMPLES + "panel1.info",
                   "-pedFile2", EXAMPLES + "panel2.ped", "-info2", EXAMPLES + "panel2.info",
                   "-maf1", "0.05", "-maf2", "0.05"});
  ASSERT_EQ(twoPanel.status, 0) << twoPanel.err;
  dir.Write("pairwise.par",
            "window=100000\nmaf1=0.05\nmaf2=0.05\nverbose=0\nskipself=0\nfreepass=0\n"
            "AllPairRsq=1\nResultFileBase=pairwise\nECDFFileBase=pairwise\nnumber=2\n"
            "array\nswapped\n" +
                EXAMPLES + "panel1.ped " + EXAMPLES + "panel2.ped\n" + EXAMPLES + "panel2.ped " +
                EXAMPLES + "panel1.ped\n" + EXAMPLES + "panel1.info " + EXAMPLES +
                "panel2.info\n" + EXAMPLES + "panel2.info " + EXAMPLES + "panel1.info\n");
  const RunResult pairwise = RunBinary(dir.Path(), {"--counts", "pairwise.par"});
  ASSERT_EQ(pairwise.status, 0) << pairwise.err;
  dir.Write("mm.par", "window=15000\nmaf=0.05\nverbose=0\nOneMarker=1\nTwoMarker=1\n"
                      "ThreeMarker=1\nTwoPanelCoverage=1\nformat=Broad\nResultFileBase=mm.txt\n" +
                          EXAMPLES + "phased.broad.haps\n" + EXAMPLES + "phased.broad.snps\n");
  const RunResult multi = RunBinary(dir.Path(), {"mm.par"});
  ASSERT_EQ(multi.status, 0) << multi.err;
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
      {"LD decay with five distance bins", {"decay", "-b", "5", "kesh_chr10_maxr2.txt", "-o", "five.png"},
       "five.png"},
      {"a genome-wide curve from the run's counts", {"coverage", "-o", "genome.png",
       "pairwise.array.ecdf.txt", "pairwise.counts.txt"}, "genome.png"},
      {"the coverage of the multi-marker targets", {"multimarker", "mm.txt"}, "mm.coverage.png"},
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
  std::string empty = "r^2\tPDF\tCDF\t1-CDF\n";
  for (int i = 0; i < 100; ++i)
    empty += "0." + std::string(i < 10 ? "0" : "") + std::to_string(i) + "\t-nan\t-nan\t-nan\n";
  dir.Write("none.total.ecdf.txt", empty);
  dir.Write("none.lst.txt", "");
  dir.Write("none.txt", "");
  const std::vector<FailureCase> cases = {
      {{"coverage", "none"},
       "tagreach-plot: none.total.ecdf.txt holds no record, left out\n"
       "tagreach-plot: nothing to plot: every distribution file is empty\n"},
      {{"distribution", "none.total.ecdf.txt"},
       "tagreach-plot: none.total.ecdf.txt holds no record: nothing to plot\n"},
      {{"decay", "none.txt"}, "tagreach-plot: none.txt holds no pair: nothing to plot\n"},
      {{"decay", "missing.txt"}, "tagreach-plot: cannot read missing.txt\n"},
      {{"coverage", "absent"}, "tagreach-plot: no file absent.*.ecdf.txt\n"},
      {{"histogram", "none.lst.txt"},
       "tagreach-plot: unknown plot histogram: coverage, distribution, decay or multimarker (see "
       "tagreach-plot --help)\n"},
  };
  ExpectFailures(dir, cases);
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"none.lst.txt", "none.total.ecdf.txt", "none.txt"}));
}

// The output's extension chooses the format, and the key shows each pair's
// share above the threshold and the genome-wide curve of the counts.
TEST(PlotReports, ExtensionChoosesPngPdfOrSvgAndTheKeyShowsTheShares) {
  if (!OnPath("gnuplot")) GTEST_SKIP() << "gnuplot is not installed";
  ScratchDir dir;
  RunExamples(dir);
  struct FormatCase {
    std::vector<std::string> args;
    std::string output, kind;
  };
  const std::vector<FormatCase> cases = {
      {{"coverage", "-o", "c.pdf", "pairwise"}, "c.pdf", "pdf"},
      {{"coverage", "-o", "c.svg", "pairwise"}, "c.svg", "svg"},
      {{"distribution", "-o", "d.pdf", "kesh_chr10_maxr2_ecdf.txt"}, "d.pdf", "pdf"},
      {{"decay", "-o", "k.svg", "kesh_chr10_maxr2.txt"}, "k.svg", "svg"},
      {{"multimarker", "-o", "m.pdf", "mm.txt", "mm.txt"}, "m.pdf", "pdf"},
      {{"coverage", "-o", "c.png", "pairwise"}, "c.png", "png"},
  };
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(c.output);
    const RunResult result = RunPlot(dir, c.args);
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(ImageKind(dir.Read(c.output)), c.kind);
  }

  // The shares of the key are those of the reports: pair "swapped" tags
  // every SNP; the pooled counts of both pairs and the pooled distribution
  // agree at the threshold.
  const RunResult keyed = RunPlot(dir, {"coverage", "-o", "key.svg", "-T", "0.5",
                                        "pairwise.array.ecdf.txt", "pairwise.swapped.ecdf.txt",
                                        "pairwise.total.ecdf.txt", "pairwise.counts.txt"});
  ASSERT_EQ(keyed.status, 0) << keyed.err;
  const std::string svg = dir.Read("key.svg");
  EXPECT_NE(svg.find("swapped: 1.0000 above 0.50"), std::string::npos);
  const size_t pooledAt = svg.find("pooled: 0.");
  ASSERT_NE(pooledAt, std::string::npos);
  const std::string pooledShare = svg.substr(pooledAt + 8, 6);
  EXPECT_NE(svg.find("SNPs): " + pooledShare + " above 0.50"), std::string::npos) << pooledShare;
  EXPECT_NE(svg.find("genome-wide pairwise ("), std::string::npos);
}

TEST(PlotReports, WrongOrEmptyInputsAndBadOptionsFailWithoutAPlot) {
  if (!OnPath("gnuplot")) GTEST_SKIP() << "gnuplot is not installed";
  ScratchDir dir;
  RunExamples(dir);
  dir.Write("empty.ecdf.txt", "");
  dir.Write("empty.txt", "");
  dir.Write("bad.counts.txt", "r^2\tPDF\tCDF\t1-CDF\n");
  // A total that is not the sum of the pairs, which the pool refuses: one
  // more reference SNP in n (column 7 of line 7).
  std::string damaged = dir.Read("pairwise.counts.txt");
  const size_t total = damaged.find("total\t*\t*\t*\t*\t*\t") + 16;
  const size_t end = damaged.find('\t', total);
  damaged.replace(total, end - total, std::to_string(std::stoll(damaged.substr(total, end - total)) + 1));
  dir.Write("damaged.counts.txt", damaged);
  const std::vector<std::string> before = dir.List();
  const std::vector<FailureCase> cases = {
      {{"coverage", "pairwise.array.lst.txt"},
       "tagreach-plot: pairwise.array.lst.txt: line 1: not a distribution line (edge, PDF, CDF[, "
       "1-CDF]); is this a distribution file?\n"},
      {{"coverage", "empty.ecdf.txt"}, "tagreach-plot: empty.ecdf.txt is empty: not a distribution file\n"},
      {{"distribution", "mm.par"},
       "tagreach-plot: mm.par: line 1: not a distribution line (edge, PDF, CDF[, 1-CDF]); is this "
       "a distribution file?\n"},
      {{"coverage", "pairwise.array.ecdf.txt", "pairwise.par.counts.txt"},
       "tagreach-plot: cannot read pairwise.par.counts.txt\n"},
      {{"coverage", "pairwise.array.ecdf.txt", "bad.counts.txt"},
       "tagreach-plot: bad.counts.txt: line 1: not a counts file (tagreach --counts, tagreach-pool)\n"},
      {{"coverage", "pairwise.array.ecdf.txt", "damaged.counts.txt"},
       "tagreach-plot: damaged.counts.txt: line 7: the total record is not the sum of the records "
       "before it (a damaged file?)\n"},
      {{"coverage", "damaged.counts.txt", "pairwise.counts.txt"},
       "tagreach-plot: damaged.counts.txt: line 7: the total record is not the sum of the records "
       "before it (a damaged file?)\n"},
      {{"decay", "pairwise.array.full.table.txt"},
       "tagreach-plot: pairwise.array.full.table.txt is a pairwise run's full table, which stops "
       "at each reference SNP's first perfect tag: its decay would be biased; draw the decay from "
       "a two-panel run's pair table (kesh_chr10_maxr2.txt)\n"},
      {{"decay", "pairwise.array.lst.txt"},
       "tagreach-plot: pairwise.array.lst.txt is a pairwise run's list of best tags, not every "
       "pair: draw the decay from a two-panel run's pair table (kesh_chr10_maxr2.txt)\n"},
      {{"decay", "kesh_chr10_maxr2_ecdf.txt"},
       "tagreach-plot: kesh_chr10_maxr2_ecdf.txt: line 1: not a pair table line (SNP, position, "
       "SNP, position, r^2)\n"},
      {{"multimarker", "kesh_chr10_maxr2.txt"},
       "tagreach-plot: kesh_chr10_maxr2.txt: line 1: not a multi-marker result table (its header "
       "starts TargetSNP and ends r^2)\n"},
      {{"multimarker", "empty.txt"}, "tagreach-plot: empty.txt is empty: not a multi-marker result table\n"},
      {{"coverage", "-o", "x.jpg", "pairwise"},
       "tagreach-plot: x.jpg: the output must end in .png, .pdf or .svg\n"},
      {{"coverage", "-T", "0.805", "pairwise"},
       "tagreach-plot: -T needs a threshold from 0 to 0.99 with at most two decimals\n"},
  };
  ExpectFailures(dir, cases);
  EXPECT_EQ(dir.List(), before);
}

// Texts that would run a command or end one if they reached gnuplot as
// script text: each creates the file MARK in the working directory when run.
const std::vector<std::string> HOSTILE = {
    "`touch MARK`",
    "$(touch MARK)${PATH}",
    "\"; system(\"touch MARK\"); print \"",
    "'; system('touch MARK'); print '",
    "a\n!touch MARK\nb",
    "a\r!touch MARK",
    "x; system(\"touch MARK\") #",
    "@MARK 10_001 ^2 {b} & \\",
    // gnuplot writes to a pipe for an output named |..., runs a script or
    // reads data named <... as a command; awk takes an operand x=... as an
    // assignment.
    "|touch MARK #",
    "<touch MARK #",
    "x=MARK",
};

// Every title, file name, pair name, folder and output name reaches gnuplot
// as data: no hostile text runs a command, the plot is drawn, and a drawn
// name shows as it is written (10_001 with its underscore).
TEST(PlotReports, HostileTextsInEveryPositionAreDrawnAsText) {
  if (!OnPath("gnuplot")) GTEST_SKIP() << "gnuplot is not installed";
  ScratchDir dir;
  RunExamples(dir);
  const std::string ecdf = dir.Read("pairwise.array.ecdf.txt");
  struct Position {
    const char* where;
    // Writes the inputs that put text h in this position; the arguments and
    // the output the plot then writes.
    std::function<std::vector<std::string>(const std::string& h, std::string& output)> prepare;
    bool drawsText;  // the text is drawn: a title or a name in the key
  };
  int serial = 0;
  const std::vector<Position> positions = {
      {"the title",
       [&](const std::string& h, std::string& output) {
         output = "title" + std::to_string(++serial) + ".svg";
         return std::vector<std::string>{"coverage", "-o", output, "-t", h, "pairwise"};
       },
       true},
      {"the output name",
       [&](const std::string& h, std::string& output) {
         output = "out" + std::to_string(++serial) + h + ".svg";
         return std::vector<std::string>{"distribution", "-o", output, "pairwise.total.ecdf.txt"};
       },
       false},
      {"a pair name in the key",
       [&](const std::string& h, std::string& output) {
         const std::string file = "pw" + std::to_string(++serial) + "." + h + ".ecdf.txt";
         dir.Write(file, ecdf);
         output = "pair" + std::to_string(serial) + ".svg";
         return std::vector<std::string>{"coverage", "-o", output, file};
       },
       true},
      {"the start of the output name",
       [&](const std::string& h, std::string& output) {
         output = h + std::to_string(++serial) + ".svg";
         return std::vector<std::string>{"coverage", "-o", output, "pairwise"};
       },
       false},
      {"the start of a distribution file's name",
       [&](const std::string& h, std::string& output) {
         const std::string file = h + std::to_string(++serial) + ".txt";
         dir.Write(file, dir.Read("pairwise.total.ecdf.txt"));
         output = "dist" + std::to_string(serial) + ".svg";
         return std::vector<std::string>{"distribution", "-o", output, file};
       },
       false},
      {"an ECDF base and the output named after it",
       [&](const std::string& h, std::string& output) {
         const std::string base = h + std::to_string(++serial);
         dir.Write(base + ".array.ecdf.txt", ecdf);
         dir.Write(base + ".total.ecdf.txt", dir.Read("pairwise.total.ecdf.txt"));
         output = base + ".coverage.png";
         return std::vector<std::string>{"coverage", base};
       },
       false},
      {"a counts file's name in the key",
       [&](const std::string& h, std::string& output) {
         const std::string file = "c" + std::to_string(++serial) + h + ".counts.txt";
         dir.Write(file, dir.Read("pairwise.counts.txt"));
         output = "counts" + std::to_string(serial) + ".svg";
         return std::vector<std::string>{"coverage", "-o", output, "pairwise.array.ecdf.txt", file};
       },
       true},
      {"a multi-marker table's name in the key",
       [&](const std::string& h, std::string& output) {
         const std::string file = "m" + std::to_string(++serial) + h + ".txt";
         dir.Write(file, dir.Read("mm.txt"));
         output = "mm" + std::to_string(serial) + ".svg";
         return std::vector<std::string>{"multimarker", "-o", output, file, "mm.txt"};
       },
       true},
      {"a folder of the input and of the output named after it",
       [&](const std::string& h, std::string& output) {
         const std::string folder = "d" + std::to_string(++serial) + h;
         EXPECT_EQ(mkdir(dir.PathOf(folder).c_str(), 0777), 0);
         dir.Write(folder + "/pairs.txt", dir.Read("kesh_chr10_maxr2.txt"));
         output = folder + "/pairs.decay.png";
         return std::vector<std::string>{"decay", folder + "/pairs.txt"};
       },
       false},
  };
  for (const std::string& h : HOSTILE)
    for (const Position& position : positions) {
      SCOPED_TRACE(std::string(position.where) + ": " + h);
      std::string output;
      const std::vector<std::string> args = position.prepare(h, output);
      const RunResult result = RunPlot(dir, args);
      EXPECT_EQ(result.status, 0) << result.err;
      EXPECT_FALSE(dir.Exists("MARK"));
      std::remove(dir.PathOf("MARK").c_str());
      if (!dir.Exists(output)) {
        ADD_FAILURE() << "no plot " << output;
        continue;
      }
      EXPECT_NE(ImageKind(dir.Read(output)), "");
      if (position.drawsText && h.find("10_001") != std::string::npos) {
        EXPECT_NE(dir.Read(output).find("10_001"), std::string::npos);
      }
    }

  // The folder of the plot's own data files, from TMPDIR, is data too, named
  // from / on or from the working directory.
  for (const std::string& h : HOSTILE)
    for (const bool relative : {false, true}) {
      SCOPED_TRACE("TMPDIR: " + h + (relative ? " (relative)" : ""));
      const std::string folder = h + std::to_string(++serial);
      ASSERT_EQ(mkdir(dir.PathOf(folder).c_str(), 0777), 0);
      const std::string output = "tmp" + std::to_string(serial) + ".svg";
      setenv("TAGREACH_POOL", TAGREACH_POOL_BINARY, 1);
      const RunResult result =
          RunCommand("env", {"env", "TMPDIR=" + (relative ? folder : dir.PathOf(folder)), PLOT_SCRIPT,
                             "coverage", "-o", output, "pairwise"},
                     dir.Path(), true);
      EXPECT_EQ(result.status, 0) << result.err;
      EXPECT_FALSE(dir.Exists("MARK"));
      std::remove(dir.PathOf("MARK").c_str());
      EXPECT_TRUE(dir.Exists(output) && ImageKind(dir.Read(output)) == "svg");
    }
}

TEST(PlotCommandLine, VersionIsTheProjectsVersion) {
  ScratchDir dir;
  const RunResult version = RunPlot(dir, {"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, std::string("tagreach-plot ") + TAGREACH_VERSION + "\n");
}

}  // namespace
