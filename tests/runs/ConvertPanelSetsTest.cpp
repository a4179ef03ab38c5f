// tagreach-convert writing every population's panels of a shard in one
// pass: the same bytes as one conversion per population and array, from
// --population lists or a population table, in .ped and .bed form (whose
// tagreach reports are those of the .ped panels, trios included), on any
// number of threads, with PREFIX.panels.tsv listing them; and its refusals.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "ConvertFixtures.h"
#include "RunBinary.h"

namespace {

using convert_fixtures::Convert;
using convert_fixtures::CopyGenome;

// Converts one genome to many panels in a single run and holds the files against other ways of
// making them: separate conversions, other thread counts, a population table, .bed output.
// ManyPanelArgs and WithPopulations build the common command line, to which the tests add their
// own options, and PanelFiles folds a run's files into one string that can be compared across
// prefixes. The last two tests cover refused and failing runs, after which files already present
// must hold the same bytes. Each scratch directory gets its own copy of the genome, so tests share
// no files.
const std::vector<std::string> POPULATIONS = {"popA", "popB"};
// Array name and sites file.
const std::vector<std::pair<std::string, std::string>> ARRAYS = {{"A", "genome-arrayA.pos"},
                                                                 {"B", "genome-arrayB.bed"}};
// The first million positions of chromosome 1. Single conversions use the same shard and window,
// or their panels would hold other SNPs.
const std::string SHARD = "1:1-1000000";

// The shard must stay the third word: the file-size test replaces args[2] to convert another
// region. Options may be added at the end, as the callers do.
std::vector<std::string> ManyPanelArgs(const std::string& prefix) {
  std::vector<std::string> args = {"genome.vcf.gz", "--shard",    SHARD, "--window", "50000",
                                   "--fam",         "genome.fam", "-o",  prefix};
  for (const auto& array : ARRAYS)
    args.insert(args.end(), {"--array", array.first + "=" + array.second});
  return args;
}

// Appends one --population NAME=FILE pair per population, in the order in which the list of panels
// is expected to name them.
std::vector<std::string> WithPopulations(std::vector<std::string> args) {
  for (const std::string& population : POPULATIONS)
    args.insert(args.end(), {"--population", population + "=genome-" + population + ".samples"});
  return args;
}

// Counts newlines, so a last line without one is not counted. On an .info file, with one line per
// SNP, this is the panel's SNP count.
std::size_t LineCount(const std::string& text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// The panels' files of a run, by name, with their bytes.
std::string PanelFiles(const ScratchDir& dir, const std::string& prefix) {
  // The prefix is matched together with its dot, so "many" does not pick up a file such as
  // "many2.ref.ped". It is then cut from the name: "many.popA.ref.ped" and "threads.popA.ref.ped"
  // both become ".popA.ref.ped", and runs under different prefixes can be compared as strings.
  // PREFIX.panels.tsv is included.
  std::string all;
  for (const std::string& name : dir.List())
    if (name.compare(0, prefix.size() + 1, prefix + ".") == 0)
      all += "== " + name.substr(prefix.size()) + "\n" + dir.Read(name);
  return all;
}

// Compares each panel with a conversion for its population and array alone, and builds the
// expected list of panels on the way. The combined run then serves as the reference for the
// threaded and htslib runs.
TEST(ConvertPanelSets, OnePassWritesWhatAConversionPerPopulationAndArrayWrites) {
  ScratchDir dir;
  CopyGenome(dir);
  RunResult result = Convert(dir, WithPopulations(ManyPanelArgs("many")));
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  std::string expectedList = "population\tpanel\tsnps\tsamples\n";
  for (const std::string& population : POPULATIONS) {
    const std::string prefix = "many." + population;
    // The reference panel's row comes before the rows of the arrays, once per population. The
    // sample count of 32 is the size of each population.
    expectedList += population + "\tref\t" +
                    std::to_string(LineCount(dir.Read(prefix + ".ref.info"))) + "\t32\n";
    for (const auto& array : ARRAYS) {
      SCOPED_TRACE(population + " " + array.first);
      // Each pass overwrites the files under "one", so they must be compared before the next
      // conversion. Here the array has no name and its panel is called "array".
      result = Convert(dir, {"genome.vcf.gz", "--shard", SHARD, "--window", "50000", "--samples",
                             "genome-" + population + ".samples", "--array", array.second, "--fam",
                             "genome.fam", "-o", "one"});
      ASSERT_EQ(result.status, 0) << result.err;
      for (const char* ending : {".ped", ".info"}) {
        EXPECT_EQ(dir.Read(prefix + ".ref" + ending), dir.Read(std::string("one.ref") + ending));
        EXPECT_EQ(dir.Read(prefix + "." + array.first + ending),
                  dir.Read(std::string("one.array") + ending));
      }
      const std::size_t snps = LineCount(dir.Read(prefix + "." + array.first + ".info"));
      // Guards the comparison above: two empty panels would also be equal.
      EXPECT_GT(snps, 10u);
      expectedList += population + "\t" + array.first + "\t" + std::to_string(snps) + "\t32\n";
    }
  }
  EXPECT_EQ(dir.Read("many.panels.tsv"), expectedList);

  // The same bytes on several threads, and through htslib's records.
  const std::string panels = PanelFiles(dir, "many");
  for (const char* threads : {"1", "3", "8"}) {
    std::vector<std::string> args = WithPopulations(ManyPanelArgs("threads"));
    args.insert(args.end(), {"--threads", threads});
    ASSERT_EQ(Convert(dir, args).status, 0);
    EXPECT_EQ(PanelFiles(dir, "threads"), panels) << threads << " threads";
  }
  // The variable is removed before the status is asserted, since a failing ASSERT returns at once
  // and would leave it set for later tests.
  setenv("TAGREACH_VCF_DECODE", "htslib", 1);
  result = Convert(dir, WithPopulations(ManyPanelArgs("htslib")));
  unsetenv("TAGREACH_VCF_DECODE");
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(PanelFiles(dir, "htslib"), panels);
}

// Gives the same populations once as lists and once as columns of a table, and expects the same
// files. The super population then checks a column chosen by number against a conversion over all
// samples.
TEST(ConvertPanelSets, PopulationTableGivesThePopulationsOfItsColumn) {
  ScratchDir dir;
  CopyGenome(dir);
  // Rows of both populations in turn, a sample the VCF lacks, a population
  // only of such samples; the super population holds everyone.
  std::istringstream a(dir.Read("genome-popA.samples"));
  // The two lists are read in step, giving rows A, B, A, B. A rows are separated by spaces and B
  // rows by tabs, so both separators are exercised, and a population's rows do not stand together.
  std::istringstream b(dir.Read("genome-popB.samples"));
  std::string table = "sample pop super_pop gender\n";
  std::string everyone;
  std::string nameA;
  std::string nameB;
  while (a >> nameA && b >> nameB) {
    table += nameA + " popA ALL male\n" + nameB + "\tpopB\tALL\tfemale\n";
    everyone += nameA + "\n" + nameB + "\n";
    // Adds one row, after the third sample of popA, for a sample that is not in the VCF and whose
    // population has no other member.
    if (nameA == "A3") table += "NA19999 popC ALL male\n";
  }
  dir.Write("table.txt", table);
  dir.Write("everyone.samples", everyone);
  ASSERT_EQ(Convert(dir, WithPopulations(ManyPanelArgs("lists"))).status, 0);
  std::vector<std::string> args = ManyPanelArgs("bytable");
  args.insert(args.end(), {"--population-table", "table.txt", "--population-column", "pop"});
  RunResult result = Convert(dir, args);
  ASSERT_EQ(result.status, 0) << result.err;
  // The missing sample is mentioned on stdout and the population left empty by it on stderr;
  // neither makes the run fail.
  EXPECT_NE(result.out.find("Populations: 1 sample of table.txt not in genome.vcf.gz, left out\n"),
            std::string::npos)
      << result.out;
  EXPECT_EQ(result.err,
            "tagreach-convert: note: 1 population of table.txt without a sample in "
            "genome.vcf.gz, left out: popC\n");
  EXPECT_EQ(PanelFiles(dir, "bytable"), PanelFiles(dir, "lists"));

  // By number: the third column, one population of all samples in table order.
  args = ManyPanelArgs("super");
  // Columns count from 1 with the sample name as the first, so 3 is super_pop.
  args.insert(args.end(), {"--population-table", "table.txt", "--population-column", "3"});
  ASSERT_EQ(Convert(dir, args).status, 0);
  // The same SNPs as each population's panels, over all 64 samples.
  std::istringstream lists(dir.Read("lists.panels.tsv"));
  std::string line;
  std::string expected;
  // Rewrites popA's rows for the super population. "popA", tab, "ref", tab, "120", tab, "32" has
  // 15 characters; substr(4, 9) drops the name and the final "32", and "ALL" and "64" take their
  // places. The header comes first, while expected is still empty, and is copied as it is. popB's
  // rows match neither branch and are skipped.
  while (std::getline(lists, line))
    if (line.compare(0, 5, "popA\t") == 0)
      expected += "ALL" + line.substr(4, line.size() - 6) + "64\n";
    else if (expected.empty())
      expected = line + "\n";
  EXPECT_EQ(dir.Read("super.panels.tsv"), expected);
  // everyone.samples lists the samples in table order, which the byte comparison of the .ped files
  // depends on.
  result = Convert(
      dir, {"genome.vcf.gz", "--shard", SHARD, "--window", "50000", "--samples", "everyone.samples",
            "--array", "genome-arrayA.pos", "--fam", "genome.fam", "-o", "one"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(dir.Read("super.ALL.ref.ped"), dir.Read("one.ref.ped"));
  EXPECT_EQ(dir.Read("super.ALL.A.ped"), dir.Read("one.array.ped"));
}

// The .bed panels cannot be compared with the .ped panels byte for byte, so tagreach is run on
// both and its reports are compared, first through a parameter file and then as a two-panel run.
TEST(ConvertPanelSets, BedPanelsGiveThePedPanelsReportsWithTheirTrios) {
  ScratchDir dir;
  CopyGenome(dir);
  ASSERT_EQ(Convert(dir, WithPopulations(ManyPanelArgs("text"))).status, 0);
  std::vector<std::string> args = WithPopulations(ManyPanelArgs("binary"));
  args.push_back("--bed");
  RunResult result = Convert(dir, args);
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(dir.Read("binary.panels.tsv"), dir.Read("text.panels.tsv"));
  // Each trio child is phased from its parents in both forms.
  EXPECT_NE(dir.Read("binary.popA.ref.fam").find("FA A3 A1 A2 0 0\n"), std::string::npos);
  std::vector<std::vector<std::string>> textPairs;
  std::vector<std::vector<std::string>> binaryPairs;
  for (const std::string& population : POPULATIONS)
    for (const auto& array : ARRAYS) {
      const std::string stem = "." + population + ".";
      // The label is the same in both lists, for example "popAB" for population popA and array B,
      // so the two runs write reports of the same names.
      textPairs.push_back(
          {population + array.first, "text" + stem + "ref", "text" + stem + array.first});
      binaryPairs.push_back(
          {population + array.first, "binary" + stem + "ref", "binary" + stem + array.first});
    }
  dir.Write("text.par", convert_fixtures::PairwisePar(textPairs, "50000"));
  const std::string binaryPar =
      convert_fixtures::PairwisePar(binaryPairs, "50000", {".bed", ".bim"});
  dir.Write("binary.par", binaryPar);
  const std::vector<std::string> reports = {"best.popAA.lst.txt", "best.popAB.ecdf.txt",
                                            "best.popBA.lst.txt", "best.popBB.lst.txt",
                                            "best.total.ecdf.txt"};
  result = RunBinary(dir.Path(), {"text.par"});
  ASSERT_EQ(result.status, 0) << result.err;
  std::vector<std::string> fromText;
  // The reports are kept in memory because the second run writes to the same names.
  for (const std::string& report : reports) fromText.push_back(dir.Read(report));
  result = RunBinary(dir.Path(), {"binary.par"});
  ASSERT_EQ(result.status, 0) << result.err;
  for (std::size_t i = 0; i < reports.size(); ++i) {
    EXPECT_EQ(dir.Read(reports[i]), fromText[i]) << reports[i];
    // Keeps the comparison from passing on reports that hold next to nothing.
    EXPECT_GT(LineCount(fromText[i]), 5u) << reports[i];
  }
  // The two-panel run, the .bim found beside the .bed.
  result = RunBinary(dir.Path(), {"-pedFile1", "text.popB.ref.ped", "-info1", "text.popB.ref.info",
                                  "-pedFile2", "text.popB.A.ped", "-info2", "text.popB.A.info",
                                  "-window", "50000", "-out", "t"});
  ASSERT_EQ(result.status, 0) << result.err;
  // Panel 1 names its .bed again as the info file, which makes tagreach look for the .bim next to
  // it; panel 2 names the .bim directly. Both spellings have to work.
  result = RunBinary(dir.Path(), {"-pedFile1", "binary.popB.ref.bed", "-info1",
                                  "binary.popB.ref.bed", "-pedFile2", "binary.popB.A.bed", "-info2",
                                  "binary.popB.A.bim", "-window", "50000", "-out", "b"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(dir.Read("b_maxr2.txt"), dir.Read("t_maxr2.txt"));
  EXPECT_EQ(dir.Read("b_maxr2_ecdf.txt"), dir.Read("t_maxr2_ecdf.txt"));
}

// An empty panel is a valid result: the run ends with status 0, writes the panel's files and lists
// it with 0 SNPs and its full sample count.
TEST(ConvertPanelSets, EmptyPanelsAreWrittenAndListed) {
  ScratchDir dir;
  CopyGenome(dir);
  // Position 1400000 lies far beyond the shard's end at 100000 plus the window of 1000, so this
  // array keeps no site.
  dir.Write("far.pos", "1 1400000\n");
  // No array site within the window of the shard, and a shard of no SNP.
  std::vector<std::string> args = {
      "genome.vcf.gz", "--shard", "1:1-100000",          "--window", "1000", "--array",
      "far=far.pos",   "--array", "A=genome-arrayA.pos", "--bed",    "-o",   "gap"};
  RunResult result = Convert(dir, args);
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  const std::string list = dir.Read("gap.panels.tsv");
  // Without populations the first column is "." and the panel covers all 64 samples.
  EXPECT_NE(list.find(".\tfar\t0\t64\n"), std::string::npos) << list;
  // With no SNP to store, the .bed consists of its three leading bytes and the .bim is empty.
  EXPECT_EQ(dir.Read("gap.far.bed"), std::string("\x6c\x1b\x01", 3));
  EXPECT_EQ(dir.Read("gap.far.bim"), "");
  // Replaces the shard, third in the list, and the prefix, which is last. In this region the
  // reference panel has no SNP either.
  args[2] = "1:1600000-1700000";
  args.back() = "none";
  result = Convert(dir, args);
  ASSERT_EQ(result.status, 0) << result.err;
  // Rows follow the command line, reference first: far stands before A because its --array came
  // first.
  EXPECT_EQ(dir.Read("none.panels.tsv"),
            "population\tpanel\tsnps\tsamples\n.\tref\t0\t64\n.\tfar\t0\t64\n.\tA\t0\t64\n");
}

// Checks the full error text and status 1 for each refusal, and that the files that could have
// been overwritten are untouched.
TEST(ConvertPanelSets, RefusalsWithTheirMessages) {
  struct Case {
    const char* reason;
    std::vector<std::string> args;  // before -o x genome.vcf.gz
    std::string err;
  };
  // Ends the errors that can be told from the command line alone. The cases that depend on file
  // contents, or on the names of files to be written, end without it.
  const std::string TRY = "\nTry 'tagreach-convert --help'.\n";
  const std::string NAMES =
      " (names are letters, digits, '_', '-' and '.', not starting with '.' or '-')";
  const std::vector<std::string> shard = {"--shard", "1", "--window", "0"};
  // Puts a valid shard and window in front, so that the case's own fault is the one reported. The
  // case about populations without a shard leaves it out.
  auto sharded = [&](std::vector<std::string> more) {
    more.insert(more.begin(), shard.begin(), shard.end());
    return more;
  };
  // The less obvious cases concern output names. Population a with array b.c and population a.b
  // with array c both lead to x.a.b.c.ped. Population p read from x.p.ref.ped would have its
  // reference panel written over its own sample list. With no populations the reference panel goes
  // to x.ref.info, which the test makes a link to genome.fam, so only the inode reveals the clash.
  const std::vector<Case> cases = {
      {"a population without name",
       sharded({"--array", "genome-arrayA.pos", "--population", "genome-popA.samples"}),
       "tagreach-convert: invalid --population genome-popA.samples: expected NAME=SAMPLES_FILE" +
           NAMES + TRY},
      {"a population twice",
       sharded({"--array", "genome-arrayA.pos", "--population", "p=genome-popA.samples",
                "--population", "p=genome-popB.samples"}),
       "tagreach-convert: population p is given twice" + TRY},
      {"lists and a table",
       sharded({"--array", "genome-arrayA.pos", "--population", "p=genome-popA.samples",
                "--population-table", "t", "--population-column", "2"}),
       "tagreach-convert: --population and --population-table cannot be combined: give the "
       "populations one way" +
           TRY},
      {"a table without its column",
       sharded({"--array", "genome-arrayA.pos", "--population-table", "t"}),
       "tagreach-convert: --population-table needs --population-column COL (a header name or a "
       "1-based number)" +
           TRY},
      {"a sample list beside populations",
       sharded({"--array", "genome-arrayA.pos", "--population", "p=genome-popA.samples",
                "--samples", "genome-popB.samples"}),
       "tagreach-convert: --samples and populations cannot be combined: list each population's "
       "samples" +
           TRY},
      {"an unnamed array among several",
       sharded({"--array", "genome-arrayA.pos", "--array", "B=genome-arrayB.bed"}),
       "tagreach-convert: invalid --array genome-arrayA.pos: with several arrays each is "
       "NAME=SITES" +
           NAMES + TRY},
      {"an array named ref", sharded({"--array", "ref=genome-arrayA.pos"}),
       "tagreach-convert: array name ref is the reference panel's: choose another" + TRY},
      {"populations without a shard",
       {"--population", "p=genome-popA.samples"},
       "tagreach-convert: populations need --shard" + TRY},
      {"no thread", sharded({"--array", "genome-arrayA.pos", "--threads", "0"}),
       "tagreach-convert: invalid thread count 0 (expected 1 to 1024)" + TRY},
      {"a column the table lacks",
       sharded({"--array", "genome-arrayA.pos", "--population-table", "table.txt",
                "--population-column", "population"}),
       "tagreach-convert: --population-column population is not a column of table.txt (its header: "
       "sample, pop, super_pop; or give a number from 2 to 3)\n"},
      {"a sample twice in the table",
       sharded({"--array", "genome-arrayA.pos", "--population-table", "twice.txt",
                "--population-column", "pop"}),
       "tagreach-convert: twice.txt: line 3: sample A1 stands twice in the table\n"},
      {"names whose files meet",
       sharded({"--array", "b.c=genome-arrayA.pos", "--array", "c=genome-arrayB.bed",
                "--population", "a=genome-popA.samples", "--population",
                "a.b=genome-popB.samples"}),
       "tagreach-convert: two panels would be written to x.a.b.c.ped: choose population and array "
       "names that do not meet\n"},
      {"an output that is an input by name",
       sharded({"--array", "genome-arrayA.pos", "--population", "p=x.p.ref.ped"}),
       "tagreach-convert: Report file :x.p.ref.ped is the input file x.p.ref.ped\n"},
      {"an output that is an input by its inode (a link to the .fam)",
       sharded({"--array", "genome-arrayA.pos", "--fam", "genome.fam"}),
       "tagreach-convert: Report file :x.ref.info is the input file genome.fam\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    // A new directory per case, so whatever one case leaves behind cannot affect the next.
    ScratchDir dir;
    CopyGenome(dir);
    dir.Write("table.txt", "sample pop super_pop\nA1 p P\n");
    dir.Write("twice.txt", "sample pop\nA1 p\nA1 q\n");
    // Holds a valid sample name, because one case reads this file as a population's list.
    dir.Write("x.p.ref.ped", "A1\n");
    ASSERT_EQ(symlink("genome.fam", dir.PathOf("x.ref.info").c_str()), 0);
    const std::string fam = dir.Read("genome.fam");
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"-o", "x", "genome.vcf.gz"});
    const RunResult result = Convert(dir, args);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(dir.Read("genome.fam"), fam);
    EXPECT_EQ(dir.Read("x.p.ref.ped"), "A1\n");
  }
}

// The converter run with a file-size limit of `limitBytes`; its status.
int ConvertWithFileSizeLimit(const ScratchDir& dir, std::vector<std::string> args,
                             rlim_t limitBytes) {
  // execv passes the list on as it stands, so the program's own name has to come first.
  args.insert(args.begin(), "tagreach-convert");
  const pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> argv;
    for (std::string& word : args) argv.push_back(&word[0]);
    argv.push_back(nullptr);
    // Soft and hard limit are equal, so the converter cannot raise its limit without privilege.
    // The limit survives execv.
    const rlimit limit = {limitBytes, limitBytes};
    // The directory is changed first because limited.err is a relative name. A failed setup step
    // gives 126 and a failed execv 127, neither of which is the status 1 the test expects.
    if (chdir(dir.Path().c_str()) != 0 || setrlimit(RLIMIT_FSIZE, &limit) != 0 ||
        !freopen("/dev/null", "w", stdout) || !freopen("limited.err", "w", stderr))
      _exit(126);
    execv(TAGREACH_CONVERT_BINARY, argv.data());
    // Leaves the child without running the exit handlers or flushing the stdio buffers copied from
    // the test process.
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // A child killed by a signal gives 128 plus the signal's number. Passing the size limit raises
  // SIGXFSZ, which kills by default, so a status of 1 shows that the converter dealt with the
  // failed write and ended by itself.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Converts once without a limit, then again into the same names under one that some panels exceed,
// for text and for .bed output. Names and bytes of the directory's files must be the same before
// and after, so a leftover partial file fails the test as well as a changed panel.
TEST(ConvertPanelSets, ARunThatCannotWriteEveryPanelLeavesTheEarlierOnesAsTheyWere) {
  ScratchDir dir;
  CopyGenome(dir);
  for (const bool bed : {false, true}) {
    std::vector<std::string> args = WithPopulations(ManyPanelArgs("many"));
    if (bed) args.push_back("--bed");
    ASSERT_EQ(Convert(dir, args).status, 0);
    std::string before;
    // limited.err is left out on both sides, since the limited run itself writes it.
    for (const std::string& name : dir.List())
      if (name != "limited.err") before += "== " + name + "\n" + dir.Read(name);
    // Another shard into the same files: the larger panels pass the limit.
    args[2] = "1:200000-1400000";
    // The .bed form is much more compact than text, so it needs the lower limit for a panel to
    // exceed it.
    EXPECT_EQ(ConvertWithFileSizeLimit(dir, args, bed ? 1000 : 6000), 1) << bed;
    EXPECT_NE(dir.Read("limited.err").find("tagreach-convert: Can not write report file :many."),
              std::string::npos)
        << dir.Read("limited.err");
    std::string after;
    for (const std::string& name : dir.List())
      if (name != "limited.err") after += "== " + name + "\n" + dir.Read(name);
    EXPECT_EQ(after, before) << bed;
  }
}

}  // namespace
