// The Snakemake workflow (workflow/Snakefile) on a small genome of two
// chromosomes, two populations and two arrays (tests/data/workflow), run with
// 2 local cores: its pooled distributions are byte for byte those of one
// pairwise run over the same shards; region shards pool to the whole
// chromosomes' bytes; a run killed in the middle goes on where it stopped;
// and, where a one-node Slurm cluster can start, the Slurm profile gives the
// same bytes. Skipped where snakemake, bcftools or a tagreach-convert that
// writes shards is missing.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "RunBinary.h"
#include "RunProgram.h"

namespace {

const std::string SOURCE = TAGREACH_SOURCE_DIR;
const std::string FIXTURE = SOURCE + "/tests/data/workflow/";
const std::string SNAKEFILE = SOURCE + "/workflow/Snakefile";
// The workplace's one-node Slurm starter, in the shared folder beside the
// checkout.
const std::string LOCAL_SLURM = SOURCE + "/../shared/tools/local-slurm";
const std::vector<std::string> POPULATIONS = {"popA", "popB"};
const std::vector<std::string> ARRAYS = {"arrayA", "arrayB"};
const int WINDOW = 20000;

#ifdef TAGREACH_CONVERT_BINARY
const std::string CONVERT = TAGREACH_CONVERT_BINARY;
#else
const std::string CONVERT;
#endif

RunResult Bash(const ScratchDir& dir, const std::string& script) {
  return RunCommand("bash", {"bash", "-c", script}, dir.Path(), true);
}

// Why the workflow cannot run here, or "" when it can.
std::string MissingForWorkflow() {
  if (!OnPath("snakemake")) return "snakemake is not installed (Debian: snakemake)";
  if (!OnPath("bcftools")) return "bcftools is not installed (Debian: bcftools)";
  if (CONVERT.empty()) return "tagreach-convert is not built (needs htslib)";
  ScratchDir dir;
  const RunResult help = RunProgram(CONVERT, "tagreach-convert", dir.Path(), {"--help"});
  if (help.out.find("--shard") == std::string::npos)
    return "this tagreach-convert writes no shards (no --shard option)";
  return "";
}

#define SKIP_WITHOUT_WORKFLOW()                          \
  do {                                                   \
    const std::string missing = MissingForWorkflow();    \
    if (!missing.empty()) GTEST_SKIP() << missing;       \
  } while (0)

// A configuration of the fixture; extra lines are appended as they stand.
std::string Config(const std::string& output, const std::string& vcf,
                   const std::vector<std::string>& populations,
                   const std::vector<std::string>& arrays, const std::string& tagreach,
                   const std::string& extra = "") {
  std::string text = "output: " + output + "\n" + vcf + "populations:\n";
  for (const std::string& p : populations) text += "  " + p + ": " + FIXTURE + p + ".txt\n";
  text += "arrays:\n";
  for (const std::string& a : arrays) text += "  " + a + ": " + FIXTURE + a + ".pos\n";
  text += "window: " + std::to_string(WINDOW) + "\nmaf_reference: 0.05\nmaf_array: 0.0\nthreads: 1\n";
  text += "programs:\n  tagreach: " + tagreach + "\n  convert: " + CONVERT +
          "\n  pool: " + TAGREACH_POOL_BINARY + "\n  plot: " + SOURCE + "/tools/tagreach-plot\n";
  return text + extra;
}

const std::string WHOLE_GENOME_VCF = "vcf: " + FIXTURE + "genome.vcf\n";

std::string Snakemake(const std::string& configFile, const std::string& more = "") {
  return "snakemake -s '" + SNAKEFILE + "' --configfile " + configFile + " " + more;
}

struct Shard {
  std::string name, chrom;
  long from = 0, to = 0;
};

std::vector<Shard> ReadPlan(const ScratchDir& dir, const std::string& output) {
  std::istringstream lines(dir.Read(output + "/plan/shards.tsv"));
  std::string line;
  std::getline(lines, line);
  std::vector<Shard> shards;
  while (std::getline(lines, line)) {
    std::istringstream cells(line);
    Shard shard;
    std::string region;
    cells >> shard.name >> shard.chrom >> region >> shard.from >> shard.to;
    shards.push_back(shard);
  }
  return shards;
}

// Runs tagreach once over every shard of one population and array, as one
// parameter file of all their pairs, and returns its total distribution.
std::string SingleRunOverShards(const ScratchDir& dir, const std::string& output,
                                const std::vector<Shard>& shards, const std::string& population,
                                const std::string& array) {
  const std::string panels = output + "/shards/" + population + "/" + array + "/";
  const std::string base = "single." + output + "." + population + "." + array;
  std::string par = "window=" + std::to_string(WINDOW) +
                    "\nmaf1=0.05\nmaf2=0\nverbose=0\nskipself=0\nfreepass=0\nAllPairRsq=0\n"
                    "ResultFileBase=" + base + "\nECDFFileBase=" + base + "\nnumber=" +
                    std::to_string(shards.size()) + "\n";
  for (const Shard& s : shards) par += s.name + "\n";
  for (const Shard& s : shards) par += panels + s.name + ".ref.ped " + panels + s.name + ".array.ped\n";
  for (const Shard& s : shards) par += panels + s.name + ".ref.info " + panels + s.name + ".array.info\n";
  dir.Write(base + ".par", par);
  const RunResult run = RunBinary(dir.Path(), {base + ".par"});
  EXPECT_EQ(run.status, 0) << run.err;
  return dir.Read(base + ".total.ecdf.txt");
}

// Every pooled distribution of the workflow's output equals the one pairwise
// run over its shards.
void ExpectPooledEqualsSingleRuns(const ScratchDir& dir, const std::string& output,
                                  const std::vector<std::string>& populations,
                                  const std::vector<std::string>& arrays) {
  const std::vector<Shard> shards = ReadPlan(dir, output);
  ASSERT_FALSE(shards.empty());
  for (const std::string& p : populations)
    for (const std::string& a : arrays) {
      SCOPED_TRACE(output + " " + p + " " + a);
      const std::string pooled = dir.Read(output + "/" + p + "/" + a + "/" + p + "." + a + ".total.ecdf.txt");
      EXPECT_EQ(pooled, SingleRunOverShards(dir, output, shards, p, a));
    }
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

TEST(Workflow, WholeChromosomesAndRegionShardsPoolToTheSingleRunsBytes) {
  SKIP_WITHOUT_WORKFLOW();
  ScratchDir dir;
  // Whole chromosomes from one whole-genome VCF.
  dir.Write("whole.yaml", Config("whole", WHOLE_GENOME_VCF, POPULATIONS, ARRAYS, TAGREACH_BINARY));
  const RunResult whole = Bash(dir, Snakemake("whole.yaml", "--cores 2 -q"));
  ASSERT_EQ(whole.status, 0) << whole.out << whole.err;
  ExpectPooledEqualsSingleRuns(dir, "whole", POPULATIONS, ARRAYS);
  const std::vector<Shard> chromosomes = ReadPlan(dir, "whole");
  ASSERT_EQ(chromosomes.size(), 2u);
  EXPECT_EQ(chromosomes[0].name, "1");
  EXPECT_EQ(chromosomes[1].name, "2");

  // The table over all populations and arrays: per chromosome and total,
  // and every plot a PNG.
  const std::vector<std::string> table = Lines(dir.Read("whole/coverage.tsv"));
  ASSERT_EQ(table.size(), 1u + 4 * 3);
  EXPECT_EQ(table[0], "population\tarray\tlevel\tname\tref_snps\tshare_above_0.5\tshare_above_0.8\t"
                      "share_above_0.9\tmean_best_r2");
  EXPECT_EQ(table[1].substr(0, 20), "popA\tarrayA\tchrom\t1\t");
  EXPECT_EQ(table[3].substr(0, 20), "popA\tarrayA\ttotal\t*\t");
  for (const std::string& png : {std::string("whole/coverage.png"), std::string("whole/popB/arrayA/popB.arrayA.coverage.png")})
    EXPECT_EQ(dir.Read(png).substr(1, 3), "PNG") << png;

  // Region shards from per-chromosome VCFs, named with "chr" where their
  // contigs are not, with a memory budget that holds 80 reference SNPs of 20
  // samples (3 bytes per genotype, 10% for the array): three shards per
  // chromosome.
  const RunResult split = Bash(dir, "bcftools view -t 1 " + FIXTURE + "genome.vcf > 1.vcf && "
                                    "bcftools view -t 2 " + FIXTURE + "genome.vcf > 2.vcf");
  ASSERT_EQ(split.status, 0) << split.err;
  dir.Write("regions.yaml", Config("regions", "vcf:\n  chr1: 1.vcf\n  chr2: 2.vcf\n", POPULATIONS,
                                   ARRAYS, TAGREACH_BINARY,
                                   "memory_mb: 0.00528\nmemory_base_mb: 0\n"));
  const RunResult regions = Bash(dir, Snakemake("regions.yaml", "--cores 2 -q"));
  ASSERT_EQ(regions.status, 0) << regions.out << regions.err;
  const std::vector<Shard> shards = ReadPlan(dir, "regions");
  ASSERT_EQ(shards.size(), 6u);
  EXPECT_EQ(shards[1].name, "chr1_002");
  EXPECT_EQ(shards[5].chrom, "chr2");
  ExpectPooledEqualsSingleRuns(dir, "regions", POPULATIONS, ARRAYS);

  for (const std::string& p : POPULATIONS)
    for (const std::string& a : ARRAYS) {
      SCOPED_TRACE(p + " " + a);
      const std::string pool = "/" + p + "/" + a + "/" + p + "." + a;
      EXPECT_EQ(dir.Read("regions" + pool + ".total.ecdf.txt"), dir.Read("whole" + pool + ".total.ecdf.txt"));
      // The lists of a chromosome's shards, in shard order, are the whole
      // chromosome's list; some reference SNPs take their best tag from
      // beyond their shard's edges, within the window.
      int tagsAcross = 0;
      for (const Shard& chrom : chromosomes) {
        std::string joined;
        for (const Shard& s : shards) {
          if (s.chrom != "chr" + chrom.name) continue;
          const std::string list = dir.Read("regions/runs/" + p + "/" + a + "/" + s.name + ".lst.txt");
          joined += list;
          for (const std::string& line : Lines(list)) {
            std::istringstream cells(line);
            std::string ref, tag;
            long refPos = 0, tagPos = 0;
            cells >> ref >> refPos >> tag >> tagPos;
            if (tagPos >= 0 && (tagPos < s.from || tagPos >= s.to)) ++tagsAcross;
          }
        }
        EXPECT_EQ(joined, dir.Read("whole/runs/" + p + "/" + a + "/" + chrom.name + ".lst.txt"));
      }
      EXPECT_GT(tagsAcross, 0);
    }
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
  dir.Write("run.yaml", Config("run", WHOLE_GENOME_VCF, POPULATIONS, ARRAYS,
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
  int shardRuns = -1;
  for (const std::string& line : Lines(resumed.out + resumed.err)) {
    std::istringstream cells(line);
    std::string rule;
    int count = 0;
    if (cells >> rule >> count && rule == "tagreach") {
      shardRuns = count;
      break;
    }
  }
  EXPECT_GE(shardRuns, 1) << resumed.err;
  EXPECT_LT(shardRuns, 8) << resumed.err;
  ExpectPooledEqualsSingleRuns(dir, "run", POPULATIONS, ARRAYS);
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
    const RunResult start = Bash(dir_, Environment() + "'" + LOCAL_SLURM + "' start " + home_);
    started_ = start.status == 0;
    log_ = start.err;
  }
  ~LocalSlurm() {
    if (started_) Bash(dir_, Environment() + "'" + LOCAL_SLURM + "' stop " + home_);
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

TEST(Workflow, SlurmProfileGivesTheSameBytes) {
  SKIP_WITHOUT_WORKFLOW();
  if (geteuid() != 0) GTEST_SKIP() << "the Slurm daemons of a one-node cluster need root";
  if (access(LOCAL_SLURM.c_str(), X_OK) != 0)
    GTEST_SKIP() << LOCAL_SLURM << " (which starts a one-node Slurm cluster) is not on this machine";
  // The socket path of munge must stay short: a directory right below /tmp.
  ScratchDir dir;
  if (dir.Path().size() > 40) GTEST_SKIP() << "the scratch directory's path is too long for munge's socket";
  LocalSlurm slurm(dir);
  if (!slurm.Started()) GTEST_SKIP() << "a one-node Slurm cluster does not start here: " << slurm.Log();

  dir.Write("slurm.yaml", Config("viaslurm", WHOLE_GENOME_VCF, {"popA"}, {"arrayA"}, TAGREACH_BINARY));
  // CI=true: snakemake asks the cluster for its jobs' states every second
  // instead of every ten.
  const RunResult run = Bash(dir, slurm.Environment() + "export CI=true; " +
                                      Snakemake("slurm.yaml", "--profile '" + SOURCE +
                                                                  "/workflow/profiles/slurm' -q"));
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  ExpectPooledEqualsSingleRuns(dir, "viaslurm", {"popA"}, {"arrayA"});
  // The jobs ran as Slurm jobs: each left its output file.
  const RunResult jobs = Bash(dir, "ls logs/slurm | grep -c '^tagreach\\.'");
  EXPECT_EQ(jobs.out, "2\n");
}

}  // namespace
