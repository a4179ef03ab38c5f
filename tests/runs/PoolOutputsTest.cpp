// tagreach-pool's three files are whole or untouched, end to end: an
// output that is one of the inputs or a directory fails before anything is
// read, a second pool writing the same files fails at once, and a signal
// before they are put in place or a file-size limit leaves every earlier file
// as it was, with no temporary file left behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "ExampleRuns.h"
#include "PairwiseFixtures.h"
#include "RunBinary.h"
#include "RunProgram.h"
#include "StoppedRun.h"

namespace {

using example_runs::EARLIER;
using example_runs::TemporaryFiles;

const std::vector<std::string> OUTPUTS = {"p.total.ecdf.txt", "p.summary.tsv", "p.counts.txt"};

RunResult RunPool(const ScratchDir& dir, const std::vector<std::string>& args) {
  return RunProgram(TAGREACH_POOL_BINARY, "tagreach-pool", dir.Path(), args);
}

// dir with the counts of a pairwise run on the test panels, in.counts.txt.
void WriteInput(const ScratchDir& dir) {
  pairwise::CopyPanels(dir);
  dir.Write(pairwise::PAR_NAME, pairwise::ParText({}, {pairwise::Pair("three", "ref3", "test3"),
                                                      pairwise::Pair("two", "ref2", "test3")}));
  ASSERT_EQ(RunBinary(dir.Path(), {"--counts", pairwise::PAR_NAME}).status, 0);
  dir.Write("in.counts.txt", dir.Read("out.counts.txt"));
}

TEST(PoolOutputs, AnOutputThatIsAnInputOrADirectoryFailsBeforeAnythingIsRead) {
  struct Case {
    const char* reason;
    std::string input;                           // given to the pool
    std::function<void(const ScratchDir&)> make;  // makes the input from in.counts.txt
    std::string err;
  };
  const std::vector<Case> cases = {
      {"the pooled counts are the input", "p.counts.txt",
       [](const ScratchDir& dir) { ASSERT_EQ(rename(dir.PathOf("in.counts.txt").c_str(), dir.PathOf("p.counts.txt").c_str()), 0); },
       "tagreach-pool: Report file :p.counts.txt is the input file p.counts.txt\n"},
      {"the input is a link to the pooled counts", "in.counts.txt",
       [](const ScratchDir& dir) { ASSERT_EQ(symlink("in.counts.txt", dir.PathOf("p.counts.txt").c_str()), 0); },
       "tagreach-pool: Report file :p.counts.txt is the input file in.counts.txt\n"},
      {"the input is the summary under another name", "in.counts.txt",
       [](const ScratchDir& dir) { ASSERT_EQ(link(dir.PathOf("in.counts.txt").c_str(), dir.PathOf("p.summary.tsv").c_str()), 0); },
       "tagreach-pool: Report file :p.summary.tsv is the input file in.counts.txt\n"},
      {"a directory where the summary goes", "in.counts.txt",
       [](const ScratchDir& dir) { ASSERT_EQ(mkdir(dir.PathOf("p.summary.tsv").c_str(), 0777), 0); },
       "tagreach-pool: Can not write report file :p.summary.tsv (a directory)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    ScratchDir dir;
    WriteInput(dir);
    c.make(dir);
    const std::string input = dir.Read(c.input);
    const std::vector<std::string> before = dir.List();
    const RunResult result = RunPool(dir, {"-o", "p", c.input});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(dir.List(), before);
    EXPECT_EQ(dir.Read(c.input), input);
  }
}

TEST(PoolOutputs, ASignalBeforeTheFilesAreInPlaceLeavesAllThreeAsTheyWere) {
  ScratchDir whole;
  WriteInput(whole);
  ASSERT_EQ(RunPool(whole, {"-o", "p", "in.counts.txt"}).status, 0);
  for (int signalNumber : {0, SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signalNumber);
    ScratchDir dir;
    WriteInput(dir);
    for (const std::string& output : OUTPUTS) dir.Write(output, EARLIER);
    CStoppedRun stopped(dir, {"-o", "p", "in.counts.txt"}, OUTPUTS[0], TAGREACH_POOL_BINARY,
                        "tagreach-pool");
    ASSERT_TRUE(stopped.Stopped());
    // Its three files are written and claimed: a second pool writing them
    // fails at once and changes nothing.
    EXPECT_EQ(TemporaryFiles(dir).size(), OUTPUTS.size());
    const RunResult second = RunPool(dir, {"-o", "p", "in.counts.txt"});
    EXPECT_EQ(second.status, 1);
    EXPECT_EQ(second.err,
              "tagreach-pool: Report file :p.total.ecdf.txt is being written by another tagreach run\n");
    for (const std::string& output : OUTPUTS) EXPECT_EQ(dir.Read(output), EARLIER) << output;
    EXPECT_EQ(stopped.Resume(signalNumber), signalNumber == 0 ? 0 : 128 + signalNumber);
    for (const std::string& output : OUTPUTS)
      EXPECT_EQ(dir.Read(output), signalNumber == 0 ? whole.Read(output) : EARLIER) << output;
    EXPECT_EQ(TemporaryFiles(dir), std::vector<std::string>{});
  }
}

// Pooled counts longer than the limit, whose distribution and summary fit:
// none of the three is put in place.
TEST(PoolOutputs, AFileSizeLimitOnTheLastFileLeavesAllThreeAsTheyWere) {
  std::string zeros;
  for (int i = 0; i < 100; ++i) zeros += "\t0";
  std::string counts = "tagreach-counts\t2\tbins\t100\twindow\t500\tmaf1\t0\tmaf2\t0\tskipself\t0\t"
                       "freepass\t0\nrecord\tpair\tchrom\tfirst_pos\tlast_pos\tsamples\tn\tabove_0.5\t"
                       "above_0.8\tabove_0.9\tsum_r2";
  for (int i = 0; i < 100; ++i) counts += "\tbin_" + std::to_string(i);
  counts += "\n";
  // 120 pairs without reference SNPs: about 26 kB of pair records.
  for (int k = 0; k < 120; ++k) counts += "pair\tp" + std::to_string(k) + "\t*\t*\t*\t*\t0\t0\t0\t0\t0" + zeros + "\n";
  counts += "total\t*\t*\t*\t*\t*\t0\t0\t0\t0\t0" + zeros + "\n";
  ScratchDir dir;
  dir.Write("in.counts.txt", counts);
  for (const std::string& output : OUTPUTS) dir.Write(output, EARLIER);
  // 16 blocks (of 512 or 1024 bytes, as the shell counts them) hold the
  // distribution (3 kB) and the summary, not the counts.
  const RunResult limited = RunCommand(
      "sh", {"sh", "-c", "ulimit -f 16; exec \"$0\" \"$@\"", TAGREACH_POOL_BINARY, "-o", "p", "in.counts.txt"},
      dir.Path(), true);
  EXPECT_EQ(limited.status, 1);
  EXPECT_EQ(limited.err, "tagreach-pool: Can not write report file :p.counts.txt\n");
  for (const std::string& output : OUTPUTS) EXPECT_EQ(dir.Read(output), EARLIER) << output;
  EXPECT_EQ(TemporaryFiles(dir), std::vector<std::string>{});
}

}  // namespace
