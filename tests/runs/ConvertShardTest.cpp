// tagreach-convert --shard through the real binaries: shards of a chromosome
// whose pairwise runs list the same best tags, in the same order, as one run
// over the whole chromosome (reference SNPs next to a boundary included),
// for every format of the array's site list.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "ConvertFixtures.h"
#include "RunBinary.h"
#include "RunProgram.h"

namespace {

using convert_fixtures::CopyGenome;
using convert_fixtures::Convert;

// One pairwise parameter file over the pairs written with these prefixes.
std::string PairwisePar(const std::vector<std::string>& prefixes, const std::string& window) {
  std::vector<std::vector<std::string>> pairs;
  for (const std::string& p : prefixes) pairs.push_back({p, p + ".ref", p + ".array"});
  return convert_fixtures::PairwisePar(pairs, window);
}

// The positions of an .info file, in file order.
std::vector<long> InfoPositions(const std::string& text) {
  std::istringstream in(text);
  std::vector<long> positions;
  std::string name;
  long pos;
  while (in >> name >> pos) positions.push_back(pos);
  return positions;
}

struct ShardCase {
  const char* reason;
  std::string contig;               // as --shard names it
  std::vector<std::string> shards;  // FROM-TO of each shard, in order
  std::vector<std::string> extra;   // the array and the other options
};

// Converts the whole chromosome as one shard and as the shards given (with
// shardWindow), runs all of them as the pairs of one pairwise run with window
// 50000 and returns the whole chromosome's list and the shards' lists
// concatenated in shard order.
std::pair<std::string, std::string> WholeAndShardLists(const ScratchDir& dir, const ShardCase& c,
                                                       const std::string& shardWindow) {
  std::vector<std::string> prefixes = {"whole"};
  std::vector<std::string> args = {"genome.vcf.gz", "--shard", c.contig, "--window", "50000",
                                   "-o", "whole"};
  args.insert(args.end(), c.extra.begin(), c.extra.end());
  RunResult result = Convert(dir, args);
  EXPECT_EQ(result.status, 0) << result.err;
  for (std::size_t i = 0; i < c.shards.size(); ++i) {
    const std::string prefix = "shard" + std::to_string(i + 1);
    prefixes.push_back(prefix);
    args = {"genome.vcf.gz", "--shard", c.contig + ":" + c.shards[i], "--window", shardWindow,
            "-o", prefix};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    result = Convert(dir, args);
    EXPECT_EQ(result.status, 0) << c.shards[i] << ": " << result.err;
    EXPECT_EQ(result.err, "") << c.shards[i];
  }
  dir.Write("shards.par", PairwisePar(prefixes, "50000"));
  result = RunBinary(dir.Path(), {"shards.par"});
  EXPECT_EQ(result.status, 0) << result.err;
  std::string shards;
  for (std::size_t i = 1; i < prefixes.size(); ++i)
    shards += dir.Read("best." + prefixes[i] + ".lst.txt");
  return {dir.Read("best.whole.lst.txt"), shards};
}

const std::vector<ShardCase> SHARD_CASES = {
    {"array as positions; boundaries at 500,000 (two SNPs there) and 1,000,000 with SNPs "
     "right before them; trios phased in every shard",
     "1",
     {"1-500000", "500000-1000000", "1000000-"},
     {"--array", "genome-arrayA.pos", "--fam", "genome.fam"}},
    {"array as BED on contigs named chr1; one population's samples",
     "1",
     {"1-500000", "500000-1000000", "1000000-"},
     {"--array", "genome-arrayB.bed", "--samples", "genome-popB.samples"},
    },
    {"array as IDs; a shard of two positions (999,999 and 1,000,000)",
     "1",
     {"1-250000", "250000-999999", "999999-1000001", "1000001-"},
     {"--array", "genome-arrayA.ids", "--samples", "genome-popA.samples", "--fam", "genome.fam"}},
    {"the shard named chr2 on contig 2",
     "chr2",
     {"1-400000", "400000-"},
     {"--array", "genome-arrayB.bed"}},
};

TEST(ConvertShards, ShardListsConcatenateToTheWholeChromosomeList) {
  for (const ShardCase& c : SHARD_CASES) {
    SCOPED_TRACE(c.reason);
    ScratchDir dir;
    CopyGenome(dir);
    const auto lists = WholeAndShardLists(dir, c, "50000");
    EXPECT_GT(std::count(lists.first.begin(), lists.first.end(), '\n'), 90);
    EXPECT_EQ(lists.second, lists.first);
    // Every reference SNP in exactly one shard, in the order of the whole.
    std::string shardInfos;
    for (std::size_t i = 0; i < c.shards.size(); ++i)
      shardInfos += dir.Read("shard" + std::to_string(i + 1) + ".ref.info");
    EXPECT_EQ(shardInfos, dir.Read("whole.ref.info"));
  }
}

TEST(ConvertShards, ShardsWithoutTheWindowAroundThemMissTags) {
  // The same shards with array panels cut at the shard's edges: reference
  // SNPs near a boundary lose candidates, and the lists differ.
  ScratchDir dir;
  CopyGenome(dir);
  const auto lists = WholeAndShardLists(dir, SHARD_CASES[0], "0");
  EXPECT_NE(lists.second, lists.first);
}

TEST(ConvertShards, ArrayPanelReachesOneWindowBeyondTheShard) {
  ScratchDir dir;
  CopyGenome(dir);
  const RunResult result =
      Convert(dir, {"genome.vcf.gz", "--shard", "1:500000-1000000", "--window", "50000",
                    "--array", "genome-arrayA.pos", "-o", "mid"});
  ASSERT_EQ(result.status, 0) << result.err;
  const std::vector<long> reference = InfoPositions(dir.Read("mid.ref.info"));
  ASSERT_FALSE(reference.empty());
  EXPECT_EQ(reference.front(), 500000);  // both SNPs at 500,000 ...
  EXPECT_EQ(reference[1], 500000);
  EXPECT_EQ(reference.back(), 999999);   // ... and not the one at 1,000,000
  const std::vector<long> array = InfoPositions(dir.Read("mid.array.info"));
  ASSERT_FALSE(array.empty());
  EXPECT_EQ(array.front(), 450000);  // FROM - W, an array site
  EXPECT_EQ(std::count(array.begin(), array.end(), 1050000), 0);
  for (long pos : array) {
    EXPECT_GE(pos, 450000);
    EXPECT_LE(pos, 1050000);
  }
  // Counts as bcftools gives them: 53 records in 1:450000-1050000, 41
  // biallelic SNPs in 1:500000-999999, 21 SNPs of the array in the first
  // range (4 of them outside the shard), the indel at 465,969 not on it.
  EXPECT_EQ(result.out,
            "Reading genome.vcf.gz, shard 1:500000-1000000 (array SNPs 1:450000-1050000)\n"
            "Records read: 53\n"
            "Kept: 45 biallelic SNPs on chromosome 1, 64 samples\n"
            "Skipped, outside the shard and not an array site: 8 records\n"
            "Written as missing: 23 no-calls\n"
            "Wrote mid.ref.ped and mid.ref.info: 41 SNPs\n"
            "Wrote mid.array.ped and mid.array.info: 21 SNPs\n");
  EXPECT_EQ(result.err, "");
}

TEST(ConvertShards, WholeChromosomeShardIsTheRegionAndItsArraySnps) {
  ScratchDir dir;
  CopyGenome(dir);
  const std::vector<std::vector<std::string>> runs = {
      {"genome.vcf.gz", "--shard", "1", "--window", "50000", "--array", "genome-arrayB.bed",
       "--fam", "genome.fam", "-o", "shard"},
      {"genome.vcf.gz", "-r", "1", "--linkage", "--fam", "genome.fam", "-o", "region"},
      {"genome.vcf.gz", "-r", "1", "--linkage", "--snps", "genome-arrayB.bed", "--fam",
       "genome.fam", "-o", "array"},
  };
  for (const std::vector<std::string>& args : runs) {
    const RunResult result = Convert(dir, args);
    ASSERT_EQ(result.status, 0) << result.err;
  }
  EXPECT_EQ(dir.Read("shard.ref.ped"), dir.Read("region.ped"));
  EXPECT_EQ(dir.Read("shard.ref.info"), dir.Read("region.info"));
  EXPECT_EQ(dir.Read("shard.array.ped"), dir.Read("array.ped"));
  EXPECT_EQ(dir.Read("shard.array.info"), dir.Read("array.info"));
}

}  // namespace
