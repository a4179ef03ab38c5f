// The Snakemake workflow (workflow/Snakefile) on the bundled demo genome
// (examples/genome: two chromosomes, two populations with trios and their
// pedigree, two arrays, one of them without sites over most of chromosome
// 1): its pooled distributions and lists are byte for byte those of tagreach
// run by hand over whole chromosomes with the pedigree; changed settings
// rerun what they change and nothing else; another reference panel is
// refused in an output folder; bad settings fail before any job, saying what
// to change; concurrent jobs run on disjoint CPUs; the demo runs without a
// configuration from the build tree; a killed run resumes; and, where a
// one-node Slurm cluster can start, the Slurm profile gives the same bytes.
// Skipped where snakemake, bcftools or tagreach-convert is missing.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "RunBinary.h"
#include "RunProgram.h"

namespace {

const std::string SOURCE = TAGREACH_SOURCE_DIR;
const std::string GENOME = SOURCE + "/examples/genome/";
const std::string SNAKEFILE = SOURCE + "/workflow/Snakefile";
const std::vector<std::string> POPULATIONS = {"popA", "popB"};
const std::vector<std::string> ARRAYS = {"arrayA", "arrayB"};
const std::vector<std::string> CHROMOSOMES = {"1", "2"};
const int WINDOW = 20000;

#ifdef TAGREACH_CONVERT_BINARY
const std::string CONVERT = TAGREACH_CONVERT_BINARY;
#else
const std::string CONVERT;
#endif

// The workplace's one-node Slurm starter, in the shared folder beside the
// checkout (or where TAGREACH_LOCAL_SLURM names it).
std::string LocalSlurmStarter() {
  const char* given = std::getenv("TAGREACH_LOCAL_SLURM");
  return given ? given : SOURCE + "/../shared/tools/local-slurm";
}

RunResult Bash(const ScratchDir& dir, const std::string& script) {
  return RunCommand("bash", {"bash", "-c", script}, dir.Path(), true);
}

// Why the workflow cannot run here, or "" when it can.
std::string MissingForWorkflow() {
  if (!OnPath("snakemake")) return "snakemake is not installed (Debian: snakemake)";
  if (!OnPath("bcftools")) return "bcftools is not installed (Debian: bcftools)";
  if (CONVERT.empty()) return "tagreach-convert is not built (needs htslib)";
  return "";
}

#define SKIP_WITHOUT_WORKFLOW()                          \
  do {                                                   \
    const std::string missing = MissingForWorkflow();    \
    if (!missing.empty()) GTEST_SKIP() << missing;       \
  } while (0)

std::string ArrayFile(const std::string& array) {
  return GENOME + array + (array == "arrayB" ? ".bed" : ".pos");
}

// A configuration of the demo genome; extra lines are appended as they
// stand (a key given twice: the last holds).
std::string Config(const std::string& output, const std::vector<std::string>& populations,
                   const std::vector<std::string>& arrays, const std::string& extra = "",
                   const std::string& tagreach = TAGREACH_BINARY) {
  std::string text = "output: " + output + "\nvcf:\n";
  for (const std::string& c : CHROMOSOMES) text += "  \"" + c + "\": " + GENOME + "chr" + c + ".vcf.gz\n";
  text += "populations:\n";
  for (const std::string& p : populations) text += "  " + p + ": " + GENOME + p + ".txt\n";
  text += "arrays:\n";
  for (const std::string& a : arrays) text += "  " + a + ": " + ArrayFile(a) + "\n";
  text += "pedigree: " + GENOME + "families.fam\n";
  text += "window: " + std::to_string(WINDOW) + "\nmaf_reference: 0.05\nmaf_array: 0.0\n"
          "threads: 1\nconvert_threads: 1\n";
  text += "programs:\n  tagreach: " + tagreach + "\n  convert: " + CONVERT +
          "\n  pool: " + TAGREACH_POOL_BINARY + "\n  plot: " + SOURCE + "/tools/tagreach-plot\n";
  return text + extra;
}

std::string Snakemake(const std::string& configFile, const std::string& more = "") {
  return "snakemake -s '" + SNAKEFILE + "' --configfile " + configFile + " " + more;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

// How many jobs of a rule snakemake started (its "rule NAME:" lines).
int JobCount(const RunResult& run, const std::string& rule) {
  int count = 0;
  for (const std::string& line : Lines(run.out + run.err))
    if (line == "rule " + rule + ":" || line == "localrule " + rule + ":" ||
        line == "checkpoint " + rule + ":" || line == "localcheckpoint " + rule + ":")
      ++count;
  return count;
}

struct Shard {
  std::string name, chrom;
  long from = 0, to = 0;
};

std::vector<Shard> ReadPlan(const ScratchDir& dir, const std::string& output) {
  std::vector<Shard> shards;
  const std::vector<std::string> lines = Lines(dir.Read(output + "/plan/shards.tsv"));
  for (std::size_t k = 1; k < lines.size(); ++k) {
    std::istringstream cells(lines[k]);
    Shard shard;
    std::string region;
    cells >> shard.name >> shard.chrom >> region >> shard.from >> shard.to;
    shards.push_back(shard);
  }
  return shards;
}

// tagreach run by hand over the whole chromosomes of one population and
// array, on panels converted whole with the pedigree (or without it):
// returns the run's base name (BASE.total.ecdf.txt, BASE.CHROM.lst.txt).
std::string HandRun(const ScratchDir& dir, const std::string& population,
                    const std::string& array, bool pedigree = true) {
  const std::string base = "hand." + population + "." + array + (pedigree ? "" : ".unrelated");
  std::string pairs, infos;
  for (const std::string& c : CHROMOSOMES) {
    const std::string prefix = base + "." + c;
    std::vector<std::string> args = {"--shard", c, "--window", std::to_string(WINDOW),
                                     "--population", population + "=" + GENOME + population + ".txt",
                                     "--array", array + "=" + ArrayFile(array), "--out", prefix};
    if (pedigree) args.insert(args.end(), {"--fam", GENOME + "families.fam"});
    args.push_back(GENOME + "chr" + c + ".vcf.gz");
    const RunResult convert = RunProgram(CONVERT, "tagreach-convert", dir.Path(), args);
    EXPECT_EQ(convert.status, 0) << convert.err;
    pairs += prefix + "." + population + ".ref.ped " + prefix + "." + population + "." + array + ".ped\n";
    infos += prefix + "." + population + ".ref.info " + prefix + "." + population + "." + array + ".info\n";
  }
  dir.Write(base + ".par", "window=" + std::to_string(WINDOW) +
                               "\nmaf1=0.05\nmaf2=0\nverbose=0\nskipself=0\nfreepass=0\nAllPairRsq=0\n"
                               "ResultFileBase=" + base + "\nECDFFileBase=" + base + "\nnumber=2\n1\n2\n" +
                               pairs + infos);
  const RunResult run = RunBinary(dir.Path(), {base + ".par"});
  EXPECT_EQ(run.status, 0) << run.err;
  return base;
}

TEST(Workflow, ShardsPoolToTheHandRunOverWholeChromosomesWithThePedigree) {
  SKIP_WITHOUT_WORKFLOW();
  ScratchDir dir;
  // A memory budget of 111 SNPs of a population's 24 samples (3.5 bytes per
  // genotype, 10% more for the array): three shards per chromosome. arrayB
  // has no site within a window of the middle shard of chromosome 1.
  dir.Write("shards.yaml", Config("shards", POPULATIONS, ARRAYS,
                                  "memory_mb: 0.0103\nmemory_base_mb: 0\nthreads: 2\nconvert_threads: 2\n"));
  const RunResult run = Bash(dir, Snakemake("shards.yaml", "--cores 4"));
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(JobCount(run, "convert"), 6) << run.err;  // one conversion per shard
  EXPECT_EQ(run.err.find("counted as unrelated"), std::string::npos);
  const std::vector<Shard> shards = ReadPlan(dir, "shards");
  ASSERT_EQ(shards.size(), 6u);
  EXPECT_EQ(shards[1].name, "1_002");
  EXPECT_EQ(shards[5].chrom, "2");
  EXPECT_NE(dir.Read("shards/shards/1_002/panel.panels.tsv").find("popA\tarrayB\t0\t"), std::string::npos);

  for (const std::string& p : POPULATIONS)
    for (const std::string& a : ARRAYS) {
      SCOPED_TRACE(p + " " + a);
      const std::string hand = HandRun(dir, p, a);
      EXPECT_EQ(dir.Read("shards/" + p + "/" + a + "/" + p + "." + a + ".total.ecdf.txt"),
                dir.Read(hand + ".total.ecdf.txt"));
      // The lists of a chromosome's shards, in shard order, are the whole
      // chromosome's list, with the untagged SNPs of the shard without array
      // sites; some reference SNPs take their best tag from beyond their
      // shard's edges, within the window.
      int tagsAcross = 0;
      for (const std::string& c : CHROMOSOMES) {
        std::string joined;
        for (const Shard& s : shards) {
          if (s.chrom != c) continue;
          const std::string list = dir.Read("shards/runs/" + p + "/" + a + "/" + s.name + ".lst.txt");
          joined += list;
          for (const std::string& line : Lines(list)) {
            std::istringstream cells(line);
            std::string ref;
            long refPos = 0, tagPos = -1;
            cells >> ref >> refPos;
            const std::size_t tab = line.rfind('\t');
            const std::size_t before = line.rfind('\t', tab - 1);
            tagPos = std::stol(line.substr(before + 1, tab - before - 1));
            if (tagPos >= 0 && (tagPos < s.from || tagPos >= s.to)) ++tagsAcross;
          }
        }
        EXPECT_EQ(joined, dir.Read(hand + "." + c + ".lst.txt")) << "chromosome " << c;
      }
      EXPECT_GT(tagsAcross, 0);
    }

  // The table over all populations and arrays: per chromosome and total;
  // the run in words; every plot a PNG.
  const std::vector<std::string> table = Lines(dir.Read("shards/coverage.tsv"));
  ASSERT_EQ(table.size(), 1u + 4 * 3);
  EXPECT_EQ(table[0], "population\tarray\tlevel\tname\tref_snps\tshare_above_0.5\tshare_above_0.8\t"
                      "share_above_0.9\tmean_best_r2");
  EXPECT_EQ(table[1].substr(0, 20), "popA\tarrayA\tchrom\t1\t");
  EXPECT_EQ(table[3].substr(0, 20), "popA\tarrayA\ttotal\t*\t");
  EXPECT_NE(dir.Read("shards/summary.txt").find("Pedigree: " + GENOME + "families.fam"), std::string::npos);
  for (const std::string& png : {std::string("shards/coverage.png"),
                                 std::string("shards/popB/arrayB/popB.arrayB.coverage.png")})
    EXPECT_EQ(dir.Read(png).substr(1, 3), "PNG") << png;
}

TEST(Workflow, ChangedSettingsRerunWhatTheyChangeAndAnotherPanelIsRefused) {
  SKIP_WITHOUT_WORKFLOW();
  ScratchDir dir;
  // Populations from a sample-to-population table, by column.
  const std::string table = "population_table: " + GENOME + "samples.tsv\npopulation_column: pop\n"
                            "populations: [popA]\nplot_format: none\n";
  const std::string ecdf = "out/popA/arrayA/popA.arrayA.total.ecdf.txt";
  dir.Write("a.yaml", Config("out", {}, {"arrayA"}, table));
  const RunResult first = Bash(dir, Snakemake("a.yaml", "--cores 2"));
  ASSERT_EQ(first.status, 0) << first.err;
  const std::string withPedigree = dir.Read(ecdf);
  EXPECT_EQ(withPedigree, dir.Read(HandRun(dir, "popA", "arrayA") + ".total.ecdf.txt"));

  // The same settings: nothing to do.
  const RunResult again = Bash(dir, Snakemake("a.yaml", "--cores 2"));
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_NE((again.out + again.err).find("Nothing to be done"), std::string::npos) << again.out << again.err;

  // A frequency filter of the pairwise runs: the runs and what follows
  // them again, no conversion.
  dir.Write("b.yaml", Config("out", {}, {"arrayA"}, table + "maf_reference: 0.2\n"));
  const RunResult maf = Bash(dir, Snakemake("b.yaml", "--cores 2"));
  ASSERT_EQ(maf.status, 0) << maf.err;
  EXPECT_EQ(JobCount(maf, "convert"), 0) << maf.err;
  EXPECT_EQ(JobCount(maf, "plan"), 0) << maf.err;
  EXPECT_EQ(JobCount(maf, "tagreach"), 2) << maf.err;
  EXPECT_EQ(JobCount(maf, "pool"), 1) << maf.err;
  EXPECT_NE(dir.Read(ecdf), withPedigree);

  // Without the pedigree: converted again; the log and the summary say
  // that every sample was counted as unrelated; the numbers are those of
  // the hand run without it.
  dir.Write("c.yaml", Config("out", {}, {"arrayA"}, table + "pedigree: null\n"));
  const RunResult unrelated = Bash(dir, Snakemake("c.yaml", "--cores 2"));
  ASSERT_EQ(unrelated.status, 0) << unrelated.err;
  EXPECT_EQ(JobCount(unrelated, "convert"), 2) << unrelated.err;
  EXPECT_NE(unrelated.err.find("No pedigree given: every sample was counted as unrelated"), std::string::npos);
  EXPECT_NE(dir.Read("out/summary.txt").find("every sample was counted as unrelated"), std::string::npos);
  const std::string withoutPedigree = dir.Read(ecdf);
  EXPECT_NE(withoutPedigree, withPedigree);
  EXPECT_EQ(withoutPedigree, dir.Read(HandRun(dir, "popA", "arrayA", false) + ".total.ecdf.txt"));

  // Another reference panel in the same output folder: refused before any
  // job, the results left as they were.
  std::string other = Config("out", {}, {"arrayA"}, table + "pedigree: null\n");
  other.replace(other.find("chr2.vcf.gz"), 11, "chr1.vcf.gz");
  dir.Write("d.yaml", other);
  const RunResult refused = Bash(dir, Snakemake("d.yaml", "--cores 2"));
  EXPECT_NE(refused.status, 0);
  EXPECT_NE(refused.err.find("out holds the results of another reference panel"), std::string::npos)
      << refused.err;
  EXPECT_EQ(JobCount(refused, "plan"), 0);
  EXPECT_EQ(dir.Read(ecdf), withoutPedigree);
}

TEST(Workflow, BadSettingsFailBeforeAnyJobSayingWhatToChange) {
  SKIP_WITHOUT_WORKFLOW();
  ScratchDir dir;
  dir.Write("empty.txt", "\n");
  const RunResult indels = Bash(dir, "bcftools view --no-version -v indels " + GENOME +
                                         "chr2.vcf.gz -Oz -o indels.vcf.gz && bcftools index -t indels.vcf.gz"
                                         " && bcftools view --no-version " + GENOME +
                                         "chr1.vcf.gz > plain.vcf");
  ASSERT_EQ(indels.status, 0) << indels.err;
  struct Case {
    std::string extra, message;
    bool anyJob;  // the failure comes from a job (the plan, the SNP count)
  };
  const std::vector<Case> cases = {
      {"populations:\n  popA: empty.txt\n", "population popA lists no sample (empty.txt): add its sample names", false},
      {"memory_mb: 100\nmemory_base_mb: 200\n", "raise memory_mb above memory_base_mb", false},
      {"memory_mb: 200.00005\nmemory_base_mb: 200\n", "holds not one SNP of 24 samples", false},
      {"programs:\n  convert: /nonexistent/tagreach-convert\n", "program not found, '/nonexistent/tagreach-convert'", false},
      {"vcf:\n  \"1\": plain.vcf\n", "plain.vcf has no index (.tbi or .csi)", false},
      {"vcf:\n  \"1\": " + GENOME + "chr1.vcf.gz\n  \"3\": " + GENOME + "chr2.vcf.gz\n",
       "chromosome 3: its file " + GENOME + "chr2.vcf.gz holds no record of it", true},
      {"vcf:\n  \"1\": " + GENOME + "chr1.vcf.gz\n  \"2\": indels.vcf.gz\n",
       "chromosome 2 yields no biallelic SNP from indels.vcf.gz", true},
      {"population_table: " + GENOME + "samples.tsv\npopulation_column: population\n",
       "population_column 'population' is not a column of", false},
  };
  int k = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extra);
    const std::string name = "bad" + std::to_string(++k);
    dir.Write(name + ".yaml", Config(name, {"popA"}, {"arrayA"}, c.extra));
    const RunResult run = Bash(dir, Snakemake(name + ".yaml", "--cores 2"));
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(dir.Exists(name + "/plan/shards.tsv"), c.extra.find("indels") != std::string::npos);
    if (!c.anyJob) {
      EXPECT_FALSE(dir.Exists(name)) << "a job ran";
    }
  }
}

TEST(Workflow, ConcurrentJobsRunOnDisjointCpus) {
  SKIP_WITHOUT_WORKFLOW();
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0 || CPU_COUNT(&allowed) < 6)
    GTEST_SKIP() << "fewer than 6 CPUs to run on";
  ScratchDir dir;
  // tagreach, noting its CPUs and when it ran (waiting a little so that
  // jobs overlap).
  dir.Write("tagreach-noting",
            "#!/bin/sh\n"
            "start=$(date +%s.%N)\nsleep 0.4\n"
            "echo \"$start $(date +%s.%N) $(grep Cpus_allowed_list /proc/self/status | cut -f2)\" >> "
            "\"" + dir.PathOf("cpus.txt") + "\"\n"
            "exec '" TAGREACH_BINARY "' \"$@\"\n");
  ASSERT_EQ(Bash(dir, "chmod +x tagreach-noting").status, 0);
  dir.Write("cpus.yaml", Config("cpus", POPULATIONS, ARRAYS, "threads: 2\nplot_format: none\n",
                                dir.PathOf("tagreach-noting")));
  const RunResult run = Bash(dir, Snakemake("cpus.yaml", "--cores 6"));
  ASSERT_EQ(run.status, 0) << run.err;
  struct Job {
    double start, end;
    std::set<int> cpus;
  };
  std::vector<Job> jobs;
  for (const std::string& line : Lines(dir.Read("cpus.txt"))) {
    std::istringstream cells(line);
    Job job{};
    std::string list;
    cells >> job.start >> job.end >> list;
    std::istringstream ranges(list);
    std::string range;
    while (std::getline(ranges, range, ',')) {
      const std::size_t dash = range.find('-');
      const int from = std::stoi(range.substr(0, dash));
      const int to = dash == std::string::npos ? from : std::stoi(range.substr(dash + 1));
      for (int cpu = from; cpu <= to; ++cpu) job.cpus.insert(cpu);
    }
    EXPECT_EQ(job.cpus.size(), 2u) << line;
    jobs.push_back(job);
  }
  ASSERT_EQ(jobs.size(), 8u);
  int overlapping = 0;
  for (std::size_t i = 0; i < jobs.size(); ++i)
    for (std::size_t j = i + 1; j < jobs.size(); ++j) {
      if (jobs[i].end <= jobs[j].start || jobs[j].end <= jobs[i].start) continue;
      ++overlapping;
      for (int cpu : jobs[i].cpus) EXPECT_EQ(jobs[j].cpus.count(cpu), 0u) << "jobs " << i << " and " << j;
    }
  EXPECT_GE(overlapping, 2);
}

// The output folder reaches the jobs' shell commands only as data: quotes,
// $(...) and backquotes in its name run nothing. White space, which the
// runs' parameter files cannot hold in a file name, is refused before any job.
TEST(Workflow, AnOutputFolderNamedWithShellCharactersIsOnlyData) {
  SKIP_WITHOUT_WORKFLOW();
  ScratchDir dir;
  const std::string hostile = "o'd$(id>ran1)`id>ran2`\"x";
  dir.Write("hostile.yaml", Config(hostile, {"popA"}, {"arrayA"}, "plot_format: none\n"));
  const RunResult run = Bash(dir, Snakemake("hostile.yaml", "--cores 2"));
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_FALSE(dir.Exists("ran1") || dir.Exists("ran2")) << "a command in the folder name ran";
  EXPECT_TRUE(dir.Exists(hostile + "/summary.txt"));

  dir.Write("blank.yaml", Config("two words", {"popA"}, {"arrayA"}, ""));
  const RunResult blank = Bash(dir, Snakemake("blank.yaml", "--cores 2"));
  EXPECT_NE(blank.status, 0);
  EXPECT_NE(blank.err.find("holds white space"), std::string::npos) << blank.err;
  EXPECT_FALSE(dir.Exists("two words")) << "a job ran";
}

TEST(Workflow, TheDemoRunsWithoutAConfigurationFromTheBuildTree) {
  SKIP_WITHOUT_WORKFLOW();
  ScratchDir dir;
  // A checkout of the workflow and the demo with the programs in build/,
  // none of them on PATH.
  const std::string build = std::string(TAGREACH_BINARY).substr(0, std::string(TAGREACH_BINARY).rfind('/'));
  const RunResult copy = Bash(dir, "mkdir -p repo/examples repo/build repo/tools && cp -r '" + SOURCE +
                                       "/workflow' repo/ && cp -r '" + GENOME + "' repo/examples/ && "
                                       "cp '" + SOURCE + "/tools/tagreach-plot' repo/tools/ && "
                                       "for p in tagreach tagreach-convert tagreach-pool; do "
                                       "ln -s '" + build + "'/$p repo/build/$p; done");
  ASSERT_EQ(copy.status, 0) << copy.err;
  const RunResult demo = Bash(dir, "cd repo && PATH=/usr/bin:/bin && ! command -v tagreach && snakemake -s workflow/Snakefile --cores 2");
  ASSERT_EQ(demo.status, 0) << demo.out << demo.err;
  EXPECT_NE(demo.err.find("running the bundled demo"), std::string::npos);
  const std::string summary = dir.Read("repo/examples/out/genome/summary.txt");
  EXPECT_NE(summary.find("popB by arrayB: "), std::string::npos) << summary;
  EXPECT_EQ(dir.Read("repo/examples/out/genome/popA/arrayB/popA.arrayB.total.ecdf.txt"),
            dir.Read(HandRun(dir, "popA", "arrayB") + ".total.ecdf.txt"));
}

TEST(Workflow, AKilledRunLeavesNoFinishedLookingOutputAndResumes) {
  SKIP_WITHOUT_WORKFLOW();
  ScratchDir dir;
  // tagreach, except that the run of chromosome 2 of popB and arrayB, once
  // another shard is done, writes part of a list and kills snakemake.
  dir.Write("tagreach-or-kill",
            "#!/bin/sh\n"
            "case \"$2\" in\n"
            "  *runs/popB/arrayB/.work.2/*)\n"
            "    if [ -e kill.flag ]; then\n"
            "      rm kill.flag\n"
            "      for i in $(seq 600); do\n"
            "        ls run/runs/*/*/*.counts.txt >/dev/null 2>&1 && break\n"
            "        sleep 0.1\n"
            "      done\n"
            "      echo partial > \"$(dirname \"$2\")/run.2.lst.txt\"\n"
            "      kill -9 \"$(cat snakemake.pid)\"\n"
            "      exit 1\n"
            "    fi ;;\n"
            "esac\n"
            "exec '" TAGREACH_BINARY "' \"$@\"\n");
  ASSERT_EQ(Bash(dir, "chmod +x tagreach-or-kill && touch kill.flag").status, 0);
  // Every population of a sample-to-population table's column.
  dir.Write("run.yaml", Config("run", {}, ARRAYS,
                               "population_table: " + GENOME + "samples.tsv\npopulation_column: 2\n"
                               "plot_format: none\n",
                               dir.PathOf("tagreach-or-kill")));

  const RunResult killed =
      Bash(dir, "echo $$ > snakemake.pid; exec " + Snakemake("run.yaml", "--cores 2"));
  EXPECT_EQ(killed.status, 128 + 9) << killed.err;
  EXPECT_FALSE(dir.Exists("kill.flag"));
  EXPECT_FALSE(dir.Exists("run/runs/popB/arrayB/2.counts.txt"));
  EXPECT_FALSE(dir.Exists("run/runs/popB/arrayB/2.lst.txt"));
  EXPECT_FALSE(dir.Exists("run/popB/arrayB/popB.arrayB.total.ecdf.txt"));

  // The lock of the killed run is lifted, and the rerun does only what was
  // left: fewer than the 8 shard runs.
  ASSERT_EQ(Bash(dir, Snakemake("run.yaml", "--unlock")).status, 0);
  const RunResult resumed = Bash(dir, Snakemake("run.yaml", "--cores 2 --rerun-incomplete"));
  ASSERT_EQ(resumed.status, 0) << resumed.err;
  EXPECT_GE(JobCount(resumed, "tagreach"), 1) << resumed.err;
  EXPECT_LT(JobCount(resumed, "tagreach"), 8) << resumed.err;
  EXPECT_EQ(dir.Read("run/popB/arrayB/popB.arrayB.total.ecdf.txt"),
            dir.Read(HandRun(dir, "popB", "arrayB") + ".total.ecdf.txt"));
}

// A free TCP port and the one after it, for slurmctld and slurmd.
int FreePortPair() {
  for (int attempt = 0; attempt < 20; ++attempt) {
    int ports[2] = {0, 0};
    const int first = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(first, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(first, reinterpret_cast<sockaddr*>(&address), &length) == 0)
      ports[0] = ntohs(address.sin_port);
    close(first);
    if (ports[0] == 0 || ports[0] > 65000) continue;
    const int second = socket(AF_INET, SOCK_STREAM, 0);
    address.sin_port = htons(static_cast<uint16_t>(ports[0] + 1));
    const bool free = bind(second, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(second);
    if (free) return ports[0];
  }
  return 0;
}

// Starts a one-node Slurm cluster in its own directory and stops it again.
class LocalSlurm {
 public:
  explicit LocalSlurm(const ScratchDir& dir) : dir_(dir), home_(dir.PathOf("slurm")) {
    port_ = FreePortPair();
    const RunResult start = Bash(dir_, Environment() + "'" + LocalSlurmStarter() + "' start " + home_);
    started_ = start.status == 0;
    log_ = start.err;
  }
  ~LocalSlurm() {
    if (started_) Bash(dir_, Environment() + "'" + LocalSlurmStarter() + "' stop " + home_);
  }
  bool Started() const { return started_; }
  const std::string& Log() const { return log_; }
  std::string Environment() const {
    return "export LOCAL_SLURM_PORT=" + std::to_string(port_) + " SLURM_CONF=" + home_ +
           "/slurm.conf USER=${USER:-$(id -un)}; ";
  }

 private:
  const ScratchDir& dir_;
  std::string home_;
  int port_ = 0;
  bool started_ = false;
  std::string log_;
};

TEST(Workflow, SlurmProfileGivesTheSameBytesWithOnlyTheHeavyStepsAsClusterJobs) {
  SKIP_WITHOUT_WORKFLOW();
  if (geteuid() != 0) GTEST_SKIP() << "the Slurm daemons of a one-node cluster need root";
  if (access(LocalSlurmStarter().c_str(), X_OK) != 0)
    GTEST_SKIP() << LocalSlurmStarter() << " (which starts a one-node Slurm cluster) is not on this machine";
  // The socket path of munge must stay short: a directory right below /tmp.
  ScratchDir dir;
  if (dir.Path().size() > 40) GTEST_SKIP() << "the scratch directory's path is too long for munge's socket";
  LocalSlurm slurm(dir);
  if (!slurm.Started()) GTEST_SKIP() << "a one-node Slurm cluster does not start here: " << slurm.Log();

  dir.Write("slurm.yaml", Config("viaslurm", {"popA"}, {"arrayA"}, "plot_format: none\n"));
  // CI=true: snakemake asks the cluster for its jobs' states every second
  // instead of every ten.
  const RunResult run = Bash(dir, slurm.Environment() + "export CI=true; " +
                                      Snakemake("slurm.yaml", "--profile '" + SOURCE +
                                                                  "/workflow/profiles/slurm' -q"));
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(dir.Read("viaslurm/popA/arrayA/popA.arrayA.total.ecdf.txt"),
            dir.Read(HandRun(dir, "popA", "arrayA") + ".total.ecdf.txt"));
  // The conversions and the runs went out as Slurm jobs, their logs under
  // the output folder; the light steps ran here.
  const RunResult jobs = Bash(dir, "cd viaslurm/logs/slurm && ls | sed 's/\\..*//' | sort | uniq -c");
  EXPECT_EQ(jobs.out, "      2 convert\n      2 tagreach\n") << jobs.out;
  // A job the cluster does not know (lost) has failed: snakemake does not
  // wait for it.
  const RunResult lost = Bash(dir, slurm.Environment() + "'" + SOURCE + "/workflow/profiles/slurm/status.sh' 99999999");
  EXPECT_EQ(lost.out, "failed\n") << lost.err;
}

}  // namespace
