// Exact pooling: tagreach --counts writes the integer bin counts of a
// pairwise run, and tagreach-pool turns the counts of runs over parts of the
// pairs and of the reference panel into the very total distribution one run
// over everything writes, on one CPU and on several.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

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

// A counts record without its sum of r2 (column 8), which depends on the
// order of the additions.
std::string WithoutSum(const std::string& record) {
  size_t start = 0;
  for (int column = 1; column < 8 && start != std::string::npos; ++column)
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
    // its own, and the swapped pair alone.
    const long edges[] = {0, 621084, 1138357, 1L << 40};
    std::vector<std::string> countsFiles;
    for (int shard = 0; shard < 3; ++shard) {
      const std::string name = "shard" + std::to_string(shard);
      WriteShard(dir, reference, name, edges[shard], edges[shard + 1]);
      dir.Write(name + ".par", ParFile(name, {pairwise::Pair(name, name, "array")}));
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
  std::string header = "tagreach-counts\t1\tbins\t100\n"
                       "record\tpair\tchrom\tn\tabove_0.5\tabove_0.8\tabove_0.9\tsum_r2";
  for (int i = 0; i < 100; ++i) header += "\tbin_" + std::to_string(i);
  EXPECT_EQ(dir.Read("out.counts.txt"),
            header + "\n" +
                "chrom\tthree\tNA\t3\t1\t1\t1\t1.5" + bins(1, 1) + "\n" +
                "pair\tthree\t*\t3\t1\t1\t1\t1.5" + bins(1, 1) + "\n" +
                "chrom\ttwo\tNA\t2\t1\t1\t1\t1.5" + bins(1, 1) + "\n" +
                "pair\ttwo\t*\t2\t1\t1\t1\t1.5" + bins(1, 1) + "\n" +
                "total\t*\t*\t5\t2\t2\t2\t3" + bins(2, 2) + "\n");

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

TEST(PoolInput, DamagedOrWrongFilesFailNamingThemAndWriteNothing) {
  ScratchDir dir;
  pairwise::CopyPanels(dir);
  dir.Write(pairwise::PAR_NAME, pairwise::ParText({}, {pairwise::Pair("three", "ref3", "test3")}));
  ASSERT_EQ(RunBinary(dir.Path(), {"--counts", pairwise::PAR_NAME}).status, 0);
  const std::string good = dir.Read("out.counts.txt");
  const size_t totalAt = good.find("total\t");
  std::string badTotal = good;
  badTotal.replace(totalAt, 11, "total\t*\t*\t4");
  std::string tenBins = "tagreach-counts\t1\tbins\t10\nrecord\tpair\tchrom\tn\tabove_0.5\t"
                        "above_0.8\tabove_0.9\tsum_r2";
  for (int i = 0; i < 10; ++i) tenBins += "\tbin_" + std::to_string(i);
  tenBins += "\ntotal\t*\t*\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0\n";
  std::string word = good;
  word.replace(good.find("\t3\t1\t1\t1\t"), 3, "\tx\t");

  struct Case {
    const char* reason;
    std::vector<std::pair<std::string, std::string> > files;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"cut short before its total", {{"a.counts.txt", good.substr(0, totalAt)}},
       "a.counts.txt: line 4: the file ends before its total record (cut short?)"},
      {"a total that is not the sum of its pairs", {{"a.counts.txt", badTotal}},
       "a.counts.txt: line 5: the total record is not the sum of the records before it"},
      {"a count that is not a number", {{"a.counts.txt", word}},
       "a.counts.txt: line 3: a count is not a whole number"},
      {"files with different numbers of bins",
       {{"a.counts.txt", good}, {"b.counts.txt", tenBins}},
       "b.counts.txt: 10 bins, while the files before it have 100"},
      {"an empty file", {{"a.counts.txt", ""}}, "a.counts.txt is empty"},
      {"a file that is neither counts nor a result list",
       {{"a.txt", "r^2\tPDF\tCDF\t1-CDF\n0.00\t0.0000\t0.0000\t1.0000\n"}},
       "a.txt: line 1: not a result-list line"},
      {"a missing file", {}, "cannot read a.counts.txt"},
  };
  for (const Case& c : cases) {
    ScratchDir run;
    std::vector<std::string> args = {"-o", "p"};
    for (const auto& file : c.files) {
      run.Write(file.first, file.second);
      args.push_back(file.first);
    }
    if (c.files.empty()) args.push_back("a.counts.txt");
    const RunResult result = RunPool(run, args);
    EXPECT_EQ(result.status, 1) << c.reason;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << c.reason << ": " << result.err;
    EXPECT_FALSE(run.Exists("p.total.ecdf.txt")) << c.reason;
    EXPECT_FALSE(run.Exists("p.summary.tsv")) << c.reason;
  }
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
