// Exact pooling: tagreach --counts writes the integer bin counts of a
// pairwise run, and tagreach-pool turns the counts of runs over parts of the
// pairs and of the reference panel into the very total distribution one run
// over everything writes, on one CPU and on several.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "ExampleRuns.h"
#include "PairwiseFixtures.h"
#include "RunBinary.h"
#include "RunProgram.h"

namespace {

const std::string EXAMPLES = std::string(TAGREACH_SOURCE_DIR) + "/examples/";

RunResult RunPool(const ScratchDir& dir, const std::vector<std::string>& args) {
  return RunProgram(TAGREACH_POOL_BINARY, "tagreach-pool", dir.Path(), args);
}

// A linkage panel in memory: the pedigree columns of every sample, and per
// SNP its .info line and its two allele columns.
struct LinkagePanel {
  std::vector<std::string> pedigree;                        // per sample, six items
  std::vector<std::pair<std::string, long> > snps;         // name, position
  std::vector<std::vector<std::string> > alleles;          // per sample, 2 per SNP
};

LinkagePanel ReadPanel(const std::string& stem) {
  LinkagePanel panel;
  std::istringstream info(ReadWholeFile(stem + ".info"));
  std::string name;
  long position = 0;
  while (info >> name >> position) panel.snps.emplace_back(name, position);
  std::istringstream ped(ReadWholeFile(stem + ".ped"));
  std::string line;
  while (std::getline(ped, line)) {
    std::istringstream items(line);
    std::string item, head;
    for (int i = 0; i < 6 && items >> item; ++i) head += (i ? " " : "") + item;
    std::vector<std::string> codes;
    while (items >> item) codes.push_back(item);
    panel.pedigree.push_back(head);
    panel.alleles.push_back(codes);
  }
  return panel;
}

// Writes stem.ped and stem.info holding the SNPs with from <= position < to.
void WriteShard(const ScratchDir& dir, const LinkagePanel& panel, const std::string& stem,
                long from, long to) {
  std::string ped, info;
  std::vector<size_t> kept;
  for (size_t k = 0; k < panel.snps.size(); ++k)
    if (panel.snps[k].second >= from && panel.snps[k].second < to) {
      kept.push_back(k);
      info += panel.snps[k].first + "\t" + std::to_string(panel.snps[k].second) + "\n";
    }
  for (size_t s = 0; s < panel.pedigree.size(); ++s) {
    ped += panel.pedigree[s];
    for (size_t k : kept) ped += " " + panel.alleles[s][2 * k] + " " + panel.alleles[s][2 * k + 1];
    ped += "\n";
  }
  dir.Write(stem + ".ped", ped);
  dir.Write(stem + ".info", info);
}

std::string ParFile(const std::string& base, const std::vector<pairwise::PanelPair>& pairs) {
  return pairwise::ParText({{"window", "100000"}, {"maf1", "0.05"}, {"maf2", "0.05"},
                            {"ResultFileBase", base}, {"ECDFFileBase", base}},
                           pairs);
}

// The line of a text that starts with prefix.
std::string LineStarting(const std::string& text, const std::string& prefix) {
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line))
    if (line.compare(0, prefix.size(), prefix) == 0) return line;
  return "";
}

// A counts record without its sum of r2 (column 11), which depends on the
// order of the additions.
std::string WithoutSum(const std::string& record) {
  size_t start = 0;
  for (int column = 1; column < 11 && start != std::string::npos; ++column)
    start = record.find('\t', start) + 1;
  if (start == 0) return record;
  return record.substr(0, start) + record.substr(record.find('\t', start));
}

const std::vector<std::vector<std::string> > CPU_SETS = {
    {"taskset", "-c", "0"}, {"taskset", "-c", "0-3"}, {}};

TEST(ExactPooling, ShardsAndPairsRunApartPoolToTheSingleRunsBytes) {
  const LinkagePanel reference = ReadPanel(EXAMPLES + "panel1");
  const LinkagePanel array = ReadPanel(EXAMPLES + "panel2");
  for (const auto& cpus : CPU_SETS) {
    SCOPED_TRACE(cpus.empty() ? "all CPUs" : cpus.back());
    ScratchDir dir;
    // The whole reference panel against the array, and the array against the
    // reference panel, as one run.
    WriteShard(dir, reference, "ref", 0, 1L << 40);
    WriteShard(dir, array, "array", 0, 1L << 40);
    dir.Write("single.par", ParFile("single", {pairwise::Pair("whole", "ref", "array"),
                                               pairwise::Pair("swapped", "array", "ref")}));
    const RunResult single = RunBinary(dir.Path(), {"--counts", "single.par"}, cpus);
    ASSERT_EQ(single.status, 0) << single.err;

    // The reference panel in three shards by position (their edges inside
    // the window of many SNPs), each against the whole array in a run of
    // its own under the one pair name, and the swapped pair alone.
    const long edges[] = {0, 621084, 1138357, 1L << 40};
    std::vector<std::string> countsFiles;
    for (int shard = 0; shard < 3; ++shard) {
      const std::string name = "shard" + std::to_string(shard);
      WriteShard(dir, reference, name, edges[shard], edges[shard + 1]);
      dir.Write(name + ".par", ParFile(name, {pairwise::Pair("whole", name, "array")}));
      const RunResult part = RunBinary(dir.Path(), {"--counts", name + ".par"}, cpus);
      ASSERT_EQ(part.status, 0) << part.err;
      countsFiles.push_back(name + ".counts.txt");
    }
    dir.Write("swapped.par", ParFile("apart", {pairwise::Pair("swapped", "array", "ref")}));
    ASSERT_EQ(RunBinary(dir.Path(), {"--counts", "swapped.par"}, cpus).status, 0);
    countsFiles.push_back("apart.counts.txt");

    std::vector<std::string> poolArgs = {"-o", "pooled"};
    poolArgs.insert(poolArgs.end(), countsFiles.begin(), countsFiles.end());
    const RunResult pooled = RunPool(dir, poolArgs);
    ASSERT_EQ(pooled.status, 0) << pooled.err;
    EXPECT_EQ(pooled.err, "");
    EXPECT_EQ(dir.Read("pooled.total.ecdf.txt"), dir.Read("single.total.ecdf.txt"));

    // The counts agree too, and the single run's own counts pool to its
    // distribution and to the same summary totals.
    const std::string total = WithoutSum(LineStarting(dir.Read("single.counts.txt"), "total\t"));
    ASSERT_FALSE(total.empty());
    EXPECT_EQ(WithoutSum(LineStarting(dir.Read("pooled.counts.txt"), "total\t")), total);
    ASSERT_EQ(RunPool(dir, {"-o", "again", "single.counts.txt"}).status, 0);
    EXPECT_EQ(dir.Read("again.total.ecdf.txt"), dir.Read("single.total.ecdf.txt"));
    EXPECT_EQ(LineStarting(dir.Read("again.summary.tsv"), "total\t"),
              LineStarting(dir.Read("pooled.summary.tsv"), "total\t"));
    EXPECT_EQ(LineStarting(dir.Read("pooled.summary.tsv"), "pair\twhole\t"),
              LineStarting(dir.Read("again.summary.tsv"), "pair\twhole\t"));

    // The single run and a shard hold the same reference SNPs of pair whole.
    const RunResult twice = RunPool(dir, {"-o", "twice", "single.counts.txt", "shard1.counts.txt"});
    EXPECT_EQ(twice.status, 1);
    EXPECT_EQ(twice.err,
              "tagreach-pool: pair whole on NA: positions 641874 to 1130330 in shard1.counts.txt "
              "overlap positions 100000 to 1681560 in single.counts.txt: reference SNPs there "
              "would count twice\n");
    EXPECT_FALSE(dir.Exists("twice.total.ecdf.txt"));
  }
}

// ref3 against test3 with a window of 500: r1's best tag has r2 0.5, r2's
// is perfect and r3 has none.
TEST(CountsFile, HoldsTheIntegerCountsOfEveryPairAndTheirTotal) {
  ScratchDir dir;
  pairwise::CopyPanels(dir);
  dir.Write(pairwise::PAR_NAME, pairwise::ParText({}, {pairwise::Pair("three", "ref3", "test3"),
                                                      pairwise::Pair("two", "ref2", "test3")}));
  const RunResult run = RunBinary(dir.Path(), {"--counts", pairwise::PAR_NAME});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, pairwise::RUN_HEADER);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(dir.Read("ecdf.total.ecdf.txt"), pairwise::Expected("total5.ecdf.txt"));

  auto bins = [](int at49, int at99) {
    std::string text;
    for (int i = 0; i < 100; ++i) text += "\t" + std::to_string(i == 49 ? at49 : i == 99 ? at99 : 0);
    return text;
  };
  // The settings of the run; per chromosome the positions its reference
  // SNPs span; the samples F1 S1 ... F6 S6 of both reference panels, whose
  // 64-bit FNV-1a hash of "F1\tS1\n" ... "F6\tS6\n" is 18a4ef5a9b859f3b.
  std::string header = "tagreach-counts\t2\tbins\t100\twindow\t500\tmaf1\t0\tmaf2\t0\t"
                       "skipself\t0\tfreepass\t0\n"
                       "record\tpair\tchrom\tfirst_pos\tlast_pos\tsamples\tn\tabove_0.5\t"
                       "above_0.8\tabove_0.9\tsum_r2";
  for (int i = 0; i < 100; ++i) header += "\tbin_" + std::to_string(i);
  const std::string samples = "6:18a4ef5a9b859f3b";
  EXPECT_EQ(dir.Read("out.counts.txt"),
            header + "\n" +
                "chrom\tthree\tNA\t1000\t50000\t" + samples + "\t3\t1\t1\t1\t1.5" + bins(1, 1) + "\n" +
                "pair\tthree\t*\t*\t*\t" + samples + "\t3\t1\t1\t1\t1.5" + bins(1, 1) + "\n" +
                "chrom\ttwo\tNA\t1000\t2000\t" + samples + "\t2\t1\t1\t1\t1.5" + bins(1, 1) + "\n" +
                "pair\ttwo\t*\t*\t*\t" + samples + "\t2\t1\t1\t1\t1.5" + bins(1, 1) + "\n" +
                "total\t*\t*\t*\t*\t*\t5\t2\t2\t2\t3" + bins(2, 2) + "\n");

  // The summary names the chromosome given for the files, and the result
  // lists, rounded to 4 decimals, pool to the same distribution here, with a
  // note on the value that lies on a bin edge (0.5000).
  const RunResult pooled =
      RunPool(dir, {"-o", "p", "--chrom", "chr7", "out.counts.txt"});
  ASSERT_EQ(pooled.status, 0) << pooled.err;
  EXPECT_EQ(dir.Read("p.summary.tsv"),
            "level\tname\tref_snps\tshare_above_0.5\tshare_above_0.8\tshare_above_0.9\t"
            "mean_best_r2\n"
            "pair\tthree\t3\t0.3333\t0.3333\t0.3333\t0.5000\n"
            "pair\ttwo\t2\t0.5000\t0.5000\t0.5000\t0.7500\n"
            "chrom\tchr7\t5\t0.4000\t0.4000\t0.4000\t0.6000\n"
            "total\t*\t5\t0.4000\t0.4000\t0.4000\t0.6000\n");
  // A counts file of the first layout pools as it did, with a warning that
  // the checks it lacks the columns for are not made.
  std::string firstLayout = "tagreach-counts\t1\tbins\t100\n"
                            "record\tpair\tchrom\tn\tabove_0.5\tabove_0.8\tabove_0.9\tsum_r2";
  for (int i = 0; i < 100; ++i) firstLayout += "\tbin_" + std::to_string(i);
  dir.Write("old.counts.txt", firstLayout + "\n" +
                                  "chrom\tthree\tNA\t3\t1\t1\t1\t1.5" + bins(1, 1) + "\n" +
                                  "pair\tthree\t*\t3\t1\t1\t1\t1.5" + bins(1, 1) + "\n" +
                                  "chrom\ttwo\tNA\t2\t1\t1\t1\t1.5" + bins(1, 1) + "\n" +
                                  "pair\ttwo\t*\t2\t1\t1\t1\t1.5" + bins(1, 1) + "\n" +
                                  "total\t*\t*\t5\t2\t2\t2\t3" + bins(2, 2) + "\n");
  const RunResult old = RunPool(dir, {"-o", "o", "old.counts.txt"});
  ASSERT_EQ(old.status, 0) << old.err;
  EXPECT_EQ(old.err,
            "tagreach-pool: old.counts.txt: a counts file of the first layout, without the run's "
            "settings, the reference SNPs' positions and the reference samples: whether it pools "
            "with the other files cannot be checked (tagreach --counts writes them now)\n");
  EXPECT_EQ(dir.Read("o.total.ecdf.txt"), pairwise::Expected("total5.ecdf.txt"));
  // Its pool, and a pool of it with a file of known settings, keep the
  // settings unknown; pooling either again warns the same way.
  const std::string unknownSettings = "tagreach-counts\t2\tbins\t100\twindow\t*\tmaf1\t*\tmaf2\t*\t"
                                      "skipself\t*\tfreepass\t*\n";
  EXPECT_EQ(dir.Read("o.counts.txt").substr(0, unknownSettings.size()), unknownSettings);
  std::string renamed = dir.Read("out.counts.txt");
  for (const std::string pair : {"three", "two"})
    for (size_t at; (at = renamed.find("\t" + pair + "\t")) != std::string::npos;)
      renamed.replace(at, pair.size() + 2, "\tnew_" + pair + "\t");
  dir.Write("new.counts.txt", renamed);
  const std::string lacking =
      ": counts without the run's settings, the reference SNPs' positions or the reference "
      "samples (a pool of a counts file of the first layout or of result lists?): whether they "
      "pool with the other files cannot be checked\n";
  const RunResult mixed = RunPool(dir, {"-o", "m", "o.counts.txt", "new.counts.txt"});
  ASSERT_EQ(mixed.status, 0) << mixed.err;
  EXPECT_EQ(mixed.err, "tagreach-pool: o.counts.txt" + lacking);
  EXPECT_EQ(dir.Read("m.counts.txt").substr(0, unknownSettings.size()), unknownSettings);
  const RunResult again = RunPool(dir, {"--check", "m.counts.txt"});
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.err, "tagreach-pool: m.counts.txt" + lacking);

  const RunResult lists = RunPool(dir, {"-o", "l", "out.three.lst.txt", "out.two.lst.txt"});
  ASSERT_EQ(lists.status, 0) << lists.err;
  EXPECT_EQ(dir.Read("l.total.ecdf.txt"), pairwise::Expected("total5.ecdf.txt"));
  EXPECT_NE(lists.err.find("out.three.lst.txt: 1 best r2 values lie on a bin edge"), std::string::npos)
      << lists.err;
}

TEST(CountsFile, OnlyTheCountsOptionWritesOneAndOnlyForThePairwiseRun) {
  ScratchDir dir;
  pairwise::CopyPanels(dir);
  dir.Write(pairwise::PAR_NAME, pairwise::ParText({}, {pairwise::Pair("three", "ref3", "test3")}));
  ASSERT_EQ(RunBinary(dir.Path(), {pairwise::PAR_NAME}).status, 0);
  EXPECT_FALSE(dir.Exists("out.counts.txt"));

  // A multi-marker parameter file has no counts to write: refused before any
  // work.
  dir.Write("mm.par", "window=1000\nmaf=0.05\n");
  const RunResult multi = RunBinary(dir.Path(), {"--counts", "mm.par"});
  EXPECT_EQ(multi.status, 1);
  EXPECT_EQ(multi.out, "");
  EXPECT_EQ(multi.err,
            "--counts: mm.par is not a pairwise parameter file (its second line must begin "
            "\"maf1=\"); only the pairwise run writes counts\n");
  const RunResult missing = RunBinary(dir.Path(), {"--counts", "absent.par"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "--counts: cannot read the parameter file absent.par\n");
  // After the parameter file it is still an unknown option of the two-panel run.
  const RunResult after = RunBinary(dir.Path(), {pairwise::PAR_NAME, "--counts"});
  EXPECT_EQ(after.status, 1);
  EXPECT_NE(after.err.find("unrecognized option: --counts"), std::string::npos);
}

// A counts file of bins 100 with one pair of one chromosome record: n
// reference SNPs at positions 1 and 2, every one untagged (r2 0, in no bin).
std::string UntaggedCounts(const std::string& n, int chromRecords = 1) {
  std::string zeros;
  for (int i = 0; i < 100; ++i) zeros += "\t0";
  std::string text = "tagreach-counts\t2\tbins\t100\twindow\t500\tmaf1\t0\tmaf2\t0\tskipself\t0\t"
                     "freepass\t0\nrecord\tpair\tchrom\tfirst_pos\tlast_pos\tsamples\tn\tabove_0.5\t"
                     "above_0.8\tabove_0.9\tsum_r2";
  for (int i = 0; i < 100; ++i) text += "\tbin_" + std::to_string(i);
  text += "\n";
  for (int k = 0; k < chromRecords; ++k)
    text += "chrom\tbig\tc" + std::to_string(k) + "\t1\t2\t1:0123456789abcdef\t" + n + "\t0\t0\t0\t0" +
            zeros + "\n";
  text += "pair\tbig\t*\t*\t*\t1:0123456789abcdef\t" + n + "\t0\t0\t0\t0" + zeros + "\n";
  text += "total\t*\t*\t*\t*\t*\t" + n + "\t0\t0\t0\t0" + zeros + "\n";
  return text;
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// Inputs that are damaged, are no list of best tags, or would not pool to
// what one run writes: each fails naming the file (and the earlier file it
// clashes with) and writes nothing.
TEST(PoolInput, DamagedWrongOrUnpoolableFilesFailNamingThemAndWriteNothing) {
  ScratchDir dir;
  pairwise::CopyPanels(dir);
  auto counts = [&dir](const pairwise::Overrides& overrides, const pairwise::PanelPair& pair) {
    dir.Write(pairwise::PAR_NAME, pairwise::ParText(overrides, {pair}));
    const RunResult run = RunBinary(dir.Path(), {"--counts", pairwise::PAR_NAME});
    EXPECT_EQ(run.status, 0) << run.err;
    return dir.Read("out.counts.txt");
  };
  const std::string good = counts({}, pairwise::Pair("three", "ref3", "test3"));
  const std::string wider = counts({{"window", "1000"}, {"maf2", "0.1"}}, pairwise::Pair("three", "ref3", "test3"));
  const std::string fewer = counts({}, pairwise::Pair("three", "ref2", "test3"));
  // The same panels with the first sample renamed: another population.
  for (const char* stem : {"ref3", "test3"}) {
    dir.Write(std::string("other") + stem + ".ped", Replaced(dir.Read(std::string(stem) + ".ped"), "F1 S1", "G1 S1"));
    dir.Write(std::string("other") + stem + ".info", dir.Read(std::string(stem) + ".info"));
  }
  const std::string otherSamples = counts({}, pairwise::Pair("three", "otherref3", "othertest3"));
  dir.Write("good.counts.txt", good);
  dir.Write("two.counts.txt", counts({}, pairwise::Pair("two", "ref2", "test3")));
  ASSERT_EQ(RunPool(dir, {"-o", "pooled", "good.counts.txt", "two.counts.txt"}).status, 0);
  const std::string pooledGood = dir.Read("pooled.counts.txt");
  // A pairwise run's full table and a two-panel pair table have the columns
  // of a result list but a line per pair of SNPs.
  for (example_runs::Mode mode : {example_runs::Mode::Pairwise, example_runs::Mode::TwoPanel}) {
    const example_runs::ModeRun run = example_runs::Prepare(mode, dir);
    ASSERT_EQ(RunBinary(dir.Path(), run.args).status, 0);
  }

  const size_t totalAt = good.find("total\t");
  std::string tenBins = "tagreach-counts\t1\tbins\t10\nrecord\tpair\tchrom\tn\tabove_0.5\t"
                        "above_0.8\tabove_0.9\tsum_r2";
  for (int i = 0; i < 10; ++i) tenBins += "\tbin_" + std::to_string(i);
  tenBins += "\ntotal\t*\t*\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0\n";
  const std::string half = "5000000000000000000";

  struct Case {
    const char* reason;
    std::vector<std::pair<std::string, std::string> > files;
    std::vector<std::string> args;  // the inputs; empty: the files in order
    std::string message;
  };
  const std::vector<Case> cases = {
      {"cut short before its total", {{"a.counts.txt", good.substr(0, totalAt)}}, {},
       "a.counts.txt: line 4: the file ends before its total record (cut short?)"},
      {"a total that is not the sum of its pairs",
       {{"a.counts.txt", Replaced(good, "total\t*\t*\t*\t*\t*\t3\t", "total\t*\t*\t*\t*\t*\t4\t")}}, {},
       "a.counts.txt: line 5: the total record is not the sum of the records before it"},
      {"a count that is not a number", {{"a.counts.txt", Replaced(good, "\t3\t1\t1\t1\t", "\tx\t1\t1\t1\t")}}, {},
       "a.counts.txt: line 3: a count is not a whole number"},
      {"a negative count", {{"a.counts.txt", Replaced(good, "\t3\t1\t1\t1\t", "\t-3\t1\t1\t1\t")}}, {},
       "a.counts.txt: line 3: a count is not a whole number from 0 to 9223372036854775807"},
      {"a count beyond 64 bits",
       {{"a.counts.txt", Replaced(good, "\t3\t1\t1\t1\t", "\t99999999999999999999\t1\t1\t1\t")}}, {},
       "a.counts.txt: line 3: a count is not a whole number from 0 to 9223372036854775807"},
      {"a forged count above a threshold that the bins deny",
       {{"a.counts.txt", Replaced(good, "\t3\t1\t1\t1\t", "\t3\t2\t1\t1\t")}}, {},
       "a.counts.txt: line 3: counts that no run can give"},
      {"a forged sum of r2 that the bins deny",
       {{"a.counts.txt", Replaced(good, "\t3\t1\t1\t1\t1.5\t", "\t3\t1\t1\t1\t2.5\t")}}, {},
       "a.counts.txt: line 3: counts that no run can give"},
      {"chromosome counts that overflow their pair's sum", {{"a.counts.txt", UntaggedCounts(half, 2)}}, {},
       "a.counts.txt: line 4: counts too large to add up"},
      {"files whose counts overflow the pooled total",
       {{"a.counts.txt", UntaggedCounts(half)}, {"b.counts.txt", Replaced(UntaggedCounts(half), "\tc0\t", "\tc1\t")}}, {},
       "the total of the counts overflows"},
      {"files with different numbers of bins",
       {{"a.counts.txt", good}, {"b.counts.txt", tenBins}}, {},
       "b.counts.txt: 10 bins, while a.counts.txt has 100"},
      {"runs with other settings", {{"a.counts.txt", good}, {"b.counts.txt", wider}}, {},
       "b.counts.txt: made with window 1000, maf2 0.1, but a.counts.txt with window 500, maf2 0: "
       "counts of runs with different settings do not pool"},
      {"the same file twice", {{"a.counts.txt", good}}, {"a.counts.txt", "a.counts.txt"},
       "a.counts.txt and a.counts.txt are the same file: its counts would count twice"},
      {"the same file by another path", {{"a.counts.txt", good}}, {"a.counts.txt", "./a.counts.txt"},
       "./a.counts.txt and a.counts.txt are the same file"},
      {"a copy", {{"a.counts.txt", good}, {"b.counts.txt", good}}, {},
       "b.counts.txt holds the very text of a.counts.txt (a copy?): its counts would count twice"},
      {"a pool and one of the files pooled in it", {{"a.counts.txt", good}, {"p1.counts.txt", pooledGood}}, {},
       "pair three on NA: p1.counts.txt holds the very records of a.counts.txt (positions 1000 to "
       "50000): the same counts twice"},
      {"overlapping positions of one pair and chromosome", {{"a.counts.txt", good}, {"b.counts.txt", fewer}}, {},
       "pair three on NA: positions 1000 to 2000 in b.counts.txt overlap positions 1000 to 50000 in "
       "a.counts.txt: reference SNPs there would count twice"},
      {"one pair name over other samples", {{"a.counts.txt", good}, {"b.counts.txt", otherSamples}}, {},
       "pair three: b.counts.txt and a.counts.txt count it over different reference samples (6:"},
      {"an empty file", {{"a.counts.txt", ""}}, {}, "a.counts.txt is empty"},
      {"a file that is neither counts nor a result list",
       {{"a.txt", "r^2\tPDF\tCDF\t1-CDF\n0.00\t0.0000\t0.0000\t1.0000\n"}}, {},
       "a.txt: line 1: not a result-list line"},
      {"a pairwise run's full table", {{"res.array.full.table.txt", dir.Read("res.array.full.table.txt")}}, {},
       "res.array.full.table.txt: line 3: reference SNP rs100002 at 105862 again (first on line 2): "
       "not a list of best tags"},
      {"a two-panel pair table", {{"pairs.txt", dir.Read("kesh_chr10_maxr2.txt")}}, {},
       "pairs.txt: line 2: reference SNP rs100001 at 100000 again (first on line 1)"},
      {"a missing file", {}, {"a.counts.txt"}, "cannot read a.counts.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    ScratchDir run;
    std::vector<std::string> args = {"-o", "p"};
    for (const auto& file : c.files) {
      run.Write(file.first, file.second);
      if (c.args.empty()) args.push_back(file.first);
    }
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult result = RunPool(run, args);
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
    std::vector<std::string> names;
    for (const auto& file : c.files) names.push_back(file.first);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(run.List(), names);
  }

  // A link to a file given with it counts as the same file.
  ScratchDir linked;
  linked.Write("a.counts.txt", good);
  ASSERT_EQ(symlink("a.counts.txt", linked.PathOf("l.counts.txt").c_str()), 0);
  const RunResult viaLink = RunPool(linked, {"-o", "p", "a.counts.txt", "l.counts.txt"});
  EXPECT_EQ(viaLink.status, 1);
  EXPECT_EQ(viaLink.err,
            "tagreach-pool: l.counts.txt and a.counts.txt are the same file: its counts would count "
            "twice\n");
}

TEST(PoolCommandLine, VersionHelpAndMissingArguments) {
  ScratchDir dir;
  const RunResult version = RunPool(dir, {"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, std::string("tagreach-pool ") + TAGREACH_VERSION + "\n");
  const RunResult help = RunPool(dir, {"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("Usage: tagreach-pool -o PREFIX FILE..."), std::string::npos);
  EXPECT_EQ(RunPool(dir, {"a.counts.txt"}).err,
            "tagreach-pool: -o PREFIX is missing (see tagreach-pool --help)\n");
  EXPECT_EQ(RunPool(dir, {"-o", "p"}).err,
            "tagreach-pool: no counts file given (see tagreach-pool --help)\n");
  EXPECT_EQ(RunPool(dir, {"-o", "p", "-x"}).status, 1);
}

}  // namespace
