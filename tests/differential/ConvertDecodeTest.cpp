// tagreach-convert's own decoding of VCF text records against htslib's
// records (TAGREACH_VCF_DECODE=htslib): the same report, messages and panel
// bytes on many random files full of unusual calls and FORMAT layouts, on
// one and on several threads, and for regions and shards read through a
// tabix index.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "ConvertFixtures.h"
#include "RunBinary.h"

namespace {

using convert_fixtures::Convert;

// A VCF text of random records: alleles of every kind, FORMAT with GT first,
// later or absent, calls phased, unphased, missing, half missing, haploid,
// polyploid, with allele indices beyond the record's, other subfields after
// GT or cut off before it.
std::string RandomVcf(std::mt19937& random) {
  // Picks evenly among the items, so an entry listed twice is drawn twice as often. The list must
  // not be empty, or size() - 1 would wrap around.
  auto pick = [&random](const std::vector<std::string>& items) {
    return items[std::uniform_int_distribution<std::size_t>(0, items.size() - 1)(random)];
  };
  const std::vector<std::string> refs = {"A", "C", "G", "T", "a", "t", "N", "AT", "1", "3"};
  const std::vector<std::string> alts = {"C", "G", "T", "A", "g", ".", "G,T", "<DEL>", "4", "2"};
  // GT alone fills three of the seven places, so it makes up about 3/7 of the records. DP is the
  // layout without any genotype.
  const std::vector<std::string> formats = {"GT", "GT", "GT", "GT:DP", "DP:GT", "DP", "GT:AD:DP"};
  // Index 2 names an allele only where ALT is G,T (REF is 0, G is 1, T is 2), and index 10 is
  // beyond every record made here. 01 is index 1 with a leading zero.
  const std::vector<std::string> calls = {
      "0|0", "0|1", "1|0", "1|1", "0/0",   "0/1", "1/1", "0/1",  "1|1",  "0|0", ".",   "./.",
      ".|1", "1|.", "0",   "1",   "0/1/1", "2|0", "0/2", "10/1", "01|1", "./1", ".|.", "1/0"};
  const int samples = std::uniform_int_distribution<int>(1, 12)(random);
  const int records = std::uniform_int_distribution<int>(1, 40)(random);
  std::string vcf =
      "##fileformat=VCFv4.2\n##contig=<ID=20>\n"
      "##FORMAT=<ID=GT,Number=1,Type=String,Description=\"Genotype\">\n"
      "##FORMAT=<ID=DP,Number=1,Type=Integer,Description=\"Depth\">\n"
      "##FORMAT=<ID=AD,Number=R,Type=Integer,Description=\"Depths\">\n"
      "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT";
  for (int s = 1; s <= samples; ++s) vcf += "\tS" + std::to_string(s);
  vcf += "\n";
  int position = 100;
  for (int r = 0; r < records; ++r) {
    // A step of at least 1 keeps the positions sorted and free of duplicates. With at most 40
    // records the last one lies at 2100 or below.
    position += std::uniform_int_distribution<int>(1, 50)(random);
    const std::string format = pick(formats);
    vcf += "20\t" + std::to_string(position) + "\t" +
           (random() % 4 == 0 ? std::string(".") : "rs" + std::to_string(r)) + "\t" + pick(refs) +
           "\t" + pick(alts) + "\t.\tPASS\t.\t" + format;
    // The samples share the record's FORMAT but may stop short of its last subfields: under GT:DP
    // the call 0/1 is written as 0/1 about one time in three and as 0/1:7 otherwise.
    for (int s = 0; s < samples; ++s) {
      const std::string call = pick(calls);
      std::string column;
      if (format == "GT")
        column = call;
      else if (format == "GT:DP")
        column = random() % 3 == 0 ? call : call + ":7";
      // (htslib's parsing ends the process when no column of a record
      // reaches its GT, so one always does.)
      else if (format == "DP:GT")
        column = s > 0 && random() % 4 == 0 ? "7" : "7:" + call;
      else if (format == "DP")
        column = "9";
      else
        column = random() % 3 == 0 ? call + ":3,4" : call + ":3,4:7";
      vcf += "\t" + column;
    }
    vcf += "\n";
  }
  return vcf;
}

// What a run says and writes: status, streams and every file it made.
std::string Outcome(const ScratchDir& dir, const std::vector<std::string>& args, const char* decode,
                    const std::string& prefix) {
  // The converter inherits the variable from this process. A null decode leaves it unset, which
  // selects the converter's own text decoding, and it is removed after the run so that the next
  // call starts without it.
  if (decode != nullptr) setenv("TAGREACH_VCF_DECODE", decode, 1);
  std::vector<std::string> withPrefix = args;
  withPrefix.insert(withPrefix.end(), {"-o", prefix});
  const RunResult result = Convert(dir, withPrefix);
  unsetenv("TAGREACH_VCF_DECODE");
  // Every occurrence of the prefix in the messages becomes P below, so runs with different
  // prefixes can be compared as plain strings. P does not contain the prefix, so the search moves
  // on and ends.
  std::string outcome =
      "status " + std::to_string(result.status) + "\n" + result.out + "--\n" + result.err;
  // The prefix differs between the runs; the bytes after it may not.
  for (std::size_t at = outcome.find(prefix); at != std::string::npos;
       at = outcome.find(prefix, at))
    outcome.replace(at, prefix.size(), "P");
  // Takes only files named prefix and a dot, and records them without the prefix, so by_text.ped
  // and by_htslib.ped both appear as .ped. Runs that share a folder need different prefixes, or
  // files left by an earlier run would be counted as the later one's.
  for (const std::string& name : dir.List())
    if (name.compare(0, prefix.size() + 1, prefix + ".") == 0)
      outcome += "== " + name.substr(prefix.size()) + "\n" + dir.Read(name);
  return outcome;
}

TEST(ConvertDecode, TextDecodingGivesHtslibsPanelsOnRandomFiles) {
  std::mt19937 random(20261221);
  // Counts the files that converted successfully. Two runs failing alike also compare equal, so
  // without a minimum the test could pass while hardly any panel was compared.
  std::size_t kept = 0;
  for (int file = 0; file < 120; ++file) {
    SCOPED_TRACE("file " + std::to_string(file));
    ScratchDir dir;
    const std::string vcf = RandomVcf(random);
    dir.Write("random.vcf", vcf);
    std::vector<std::string> args = {"random.vcf"};
    // The files take turns by file % 3: 0 runs with no options, 1 reads a shard with its window
    // and an array, 2 writes both linkage and bed output.
    if (file % 3 == 1)
      args.insert(args.end(), {"--shard", "20:200-600", "--window", "100", "--array", "sites.pos"});
    if (file % 3 == 2) args.insert(args.end(), {"--linkage", "--bed"});
    // The window of 100 widens the shard 200-600 to 100-700, so these sites lie in the margins:
    // 150 and 180 before the shard, 650 and 690 after it.
    dir.Write("sites.pos", "20 150\n20 180\n20 650\n20 690\n");
    const std::string plain = Outcome(dir, args, "htslib", "by_htslib");
    EXPECT_EQ(Outcome(dir, args, nullptr, "by_text"), plain) << vcf;
    // The option is added only now, so the two runs above go without it and the threaded run is
    // held against the same htslib outcome.
    args.insert(args.end(), {"--threads", "3"});
    EXPECT_EQ(Outcome(dir, args, nullptr, "by_threads"), plain) << vcf;
    if (plain.compare(0, 8, "status 0") == 0) ++kept;
  }
  EXPECT_GT(kept, 60u);  // most files keep SNPs and write panels
}

TEST(ConvertDecode, IndexedRegionsAndShardsGiveHtslibsPanels) {
  ScratchDir dir;
  convert_fixtures::CopyGenome(dir);
  // The runs cover regions and shards, a whole chromosome, an open end, and chromosome names with
  // and without chr.
  const std::vector<std::vector<std::string>> runs = {
      {"genome.vcf.gz", "-r", "1:100000-300000", "--linkage"},
      {"genome.vcf.gz", "-r", "chr2:1-200000", "--linkage", "--fam", "genome.fam"},
      {"genome.vcf.gz", "-r", "1:10790", "--linkage"},
      {"genome.vcf.gz", "--shard", "2", "--window", "50000", "--array", "genome-arrayB.bed"},
      {"genome.vcf.gz", "--shard", "1:500000-1000000", "--window", "50000", "--array",
       "A=genome-arrayA.pos", "--population", "a=genome-popA.samples", "--bed"},
      {"genome.vcf.gz", "--shard", "1:1400000-", "--window", "1000", "--array",
       "genome-arrayA.ids"},
  };
  for (const std::vector<std::string>& args : runs) {
    // args[1] is the option -r or --shard, so args[2] is the region that tells the runs apart.
    SCOPED_TRACE(args[2]);
    const std::string plain = Outcome(dir, args, "htslib", "by_htslib");
    EXPECT_EQ(Outcome(dir, args, nullptr, "by_text"), plain);
    std::vector<std::string> threaded = args;
    threaded.insert(threaded.end(), {"--threads", "4"});
    EXPECT_EQ(Outcome(dir, threaded, nullptr, "by_threads"), plain);
  }
}

}  // namespace

namespace {

TEST(ConvertDecode, UnreadableColumnsFailNamingRecordAndSample) {
  struct Case {
    std::string format;
    std::string columns;  // of samples S1 and S2
    std::string detail;
  };
  // The columns hold their own tabs, so the last case has one column for two samples. The others
  // put a letter, a space, an empty allele, an empty GT or a surplus subfield into one sample.
  const std::vector<Case> cases = {
      {"GT", "0/1\tX", "sample S2: its GT is no genotype"},
      {"GT", "0 /1\t0/1", "sample S1: its GT is no genotype"},
      {"GT", "0/1\t0//1", "sample S2: its GT is no genotype"},
      {"GT:DP", "0/1:7\t:7", "sample S2: its GT is no genotype"},
      {"GT", "0/1\t0/1:7", "sample S2: more subfields than FORMAT names"},
      {"GT", "0/1", "the record has 1 of the 2 sample columns"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.columns);
    ScratchDir dir;
    // The record at position 50 is readable, so the expected 20:100 shows that the message names
    // the failing record and not just the first one.
    dir.Write("bad.vcf",
              "##fileformat=VCFv4.2\n##contig=<ID=20>\n"
              "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT\tS1\tS2\n"
              "20\t50\trs0\tA\tC\t.\tPASS\t.\tGT\t0/1\t1/1\n"
              "20\t100\trs1\tA\tC\t.\tPASS\t.\t" +
                  c.format + "\t" + c.columns + "\n");
    const RunResult result = Convert(dir, {"bad.vcf", "--linkage", "-o", "bad"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "tagreach-convert: cannot read bad.vcf: VCF parse error at 20:100 (" +
                              c.detail + ")\n");
    // No .ped may remain, even though a good record came before the bad one.
    EXPECT_FALSE(dir.Exists("bad.ped"));
  }
}

TEST(ConvertDecode, DigitAllelesAreReadAsTheBasesTheyCode) {
  // As PLINK writes the VCF of a .ped coded 1 to 4: REF 3 (G), ALT 4 (T).
  ScratchDir dir;
  // Only snp1 is coded in digits; snp2 uses letters, so the note must count one record.
  dir.Write("digits.vcf",
            "##fileformat=VCFv4.2\n##contig=<ID=10>\n"
            "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT\tU1\tU2\n"
            "10\t38\tsnp1\t3\t4\t.\t.\tPR\tGT\t0/0\t0/1\n"
            "10\t45\tsnp2\tA\tC\t.\t.\tPR\tGT\t1/1\t0/1\n");
  for (const char* decode : {"htslib", "text"}) {
    setenv("TAGREACH_VCF_DECODE", decode, 1);
    const RunResult result = Convert(dir, {"digits.vcf", "--linkage", "-o", "digits"});
    // Removed before the assertion, which returns from the test on failure and would leave the
    // variable set for later tests.
    unsetenv("TAGREACH_VCF_DECODE");
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err,
              "tagreach-convert: note: 1 record has alleles coded 1 to 4 (as PLINK writes a panel "
              "coded 1-4), read as A, C, G, T; PLINK's --alleleACGT writes the bases themselves\n");
    // After six leading columns comes a pair of codes per SNP. With REF 3 and ALT 4, 0/0 gives 3 3
    // and 0/1 gives 3 4; with A as 1 and C as 2, 1/1 gives 2 2 and 0/1 gives 1 2.
    EXPECT_EQ(dir.Read("digits.ped"), "U1 U1 0 0 0 0 3 3 2 2\nU2 U2 0 0 0 0 3 4 1 2\n");
  }
}

}  // namespace

namespace {

TEST(ConvertDecode, RecordsAcrossTheReadingStretchesGiveHtslibsPanels) {
  // About 10 MB of text: records cross the 4 MB stretches the text is read by.
  std::mt19937 random(7);
  // The order matters: the draw below takes the first four entries in 60 of 64 cases and the last
  // four, missing, half missing or haploid calls, in the other 4.
  const std::vector<std::string> calls = {"0|0", "0|1", "1|0", "1|1", "0/1", "./.", ".|1", "0"};
  std::string vcf =
      "##fileformat=VCFv4.2\n##contig=<ID=20>\n#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT";
  const int samples = 997;
  for (int s = 0; s < samples; ++s) vcf += "\tS" + std::to_string(s);
  vcf += "\n";
  for (int r = 0; r < 2600; ++r) {
    // Positions run from 1000 to 19193 in steps of 7. Records 7, 57, 107 and so on have two ALT
    // alleles.
    vcf += "20\t" + std::to_string(1000 + 7 * r) + "\trs" + std::to_string(r) +
           (r % 50 == 7 ? "\tA\tC,G" : "\tA\tC") + "\t.\tPASS\t.\tGT";
    for (int s = 0; s < samples; ++s)
      vcf += "\t" + calls[random() % 64 < 60 ? random() % 4 : 4 + random() % 4];
    vcf += "\n";
  }
  ScratchDir dir;
  dir.Write("wide.vcf", vcf);
  // 1007 is the position of record 1, far outside the shard and its window (4000 to 13000). 9000
  // lies inside but falls between the records at 8994 and 9001.
  dir.Write("sites.pos", "20 1007\n20 9000\n");
  const std::vector<std::vector<std::string>> runs = {
      {"wide.vcf", "--linkage", "--bed"},
      {"wide.vcf", "--shard", "20:5000-12000", "--window", "1000", "--array", "sites.pos"}};
  for (const std::vector<std::string>& args : runs) {
    SCOPED_TRACE(args[1]);
    const std::string plain = Outcome(dir, args, "htslib", "by_htslib");
    EXPECT_EQ(Outcome(dir, args, nullptr, "by_text"), plain);
    // A copy, because args belongs to the constant list of runs.
    std::vector<std::string> threaded = args;
    threaded.insert(threaded.end(), {"--threads", "5"});
    EXPECT_EQ(Outcome(dir, threaded, nullptr, "by_threads"), plain);
  }
}

}  // namespace
