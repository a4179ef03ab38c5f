// The fast best-tag and all-pairs searches against the plain references
// kept in SnpData/search/PlainSearches.cpp: the same records, histogram, full
// table and failure, byte for byte, on random panels whose windows hold
// hundreds of candidates, with perfect tags early, late and absent, and
// untallyable candidates at every place of the fast search's batches, on one
// worker and on several.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "CpuLimit.h"
#include "RunBinary.h"
#include "TestSupport.h"
#include "SnpData/search/PlainSearches.h"
#include "SnpData/SnpData.h"

namespace {

using orvsnp::CGenotype;
using orvsnp::CSnpData;
using orvsnp::CSnpPair;
using orvsnp::CSnpPanel;

// Candidates the fast best-tag search estimates together.
const int FAST_BATCH = 256;

std::string Hex(double x) {
  char text[64];
  std::snprintf(text, sizeof text, "%a", x);
  return text;
}

std::string RecordsText(const std::vector<CSnpPair>& records) {
  std::string text;
  for (const CSnpPair& p : records)
    text += p.snpID1 + "\t" + p.snpID2 + "\t" + p.seq1 + "\t" + p.seq2 + "\t" + Hex(p.pos1) + "\t" +
            Hex(p.pos2) + "\t" + Hex(p.r2) + "\n";
  return text;
}

// Records whose r2 (the last field) is above ALMOST_ONE.
int PerfectTagsIn(const std::string& records) {
  int count = 0;
  for (std::size_t end = records.find('\n'); end != std::string::npos; end = records.find('\n', end + 1)) {
    const std::size_t tab = records.rfind('\t', end);
    count += std::strtod(records.c_str() + tab + 1, nullptr) > orvsnp::ALMOST_ONE;
  }
  return count;
}

// Everything a search leaves behind, as text.
struct Outcome {
  std::string failure;
  std::string result;  // the count a best-tag search returned
  std::string records;
  std::string histogram;
  std::string table;
};

bool operator==(const Outcome& a, const Outcome& b) {
  return a.failure == b.failure && a.result == b.result && a.records == b.records &&
         a.histogram == b.histogram && a.table == b.table;
}

void PrintTo(const Outcome& o, std::ostream* out) {
  *out << "failure \"" << o.failure << "\", count " << o.result << ", "
       << std::count(o.records.begin(), o.records.end(), '\n') << " records, "
       << std::count(o.table.begin(), o.table.end(), '\n') << " table lines\nrecords:\n"
       << o.records.substr(0, 2000) << "\ntable:\n"
       << o.table.substr(0, 2000);
}

// A panel's samples: `unrelated` founders, then `trios` families of father,
// mother and child, at genotype positions 0, 1, ...; the same in every panel
// of a case, so that both panels index the same samples.
void AddSamples(CSnpPanel& panel, int unrelated, int trios) {
  int index = 0;
  for (int i = 0; i < unrelated; ++i) {
    const std::string id = "u" + std::to_string(i);
    panel.sample[{"U" + std::to_string(i), id}] = orvsnp::CSampleData("U" + std::to_string(i), id, "0", "0", '1', '1', index++);
  }
  for (int t = 0; t < trios; ++t) {
    const std::string family = "T" + std::to_string(t);
    panel.sample[{family, "f"}] = orvsnp::CSampleData(family, "f", "0", "0", '1', '1', index++);
    panel.sample[{family, "m"}] = orvsnp::CSampleData(family, "m", "0", "0", '2', '1', index++);
    panel.sample[{family, "c"}] = orvsnp::CSampleData(family, "c", "f", "m", '1', '1', index++);
  }
}

// Draws SNPs of a shared pool of haplotype patterns, so that SNPs near each
// other are often correlated, and some exactly alike.
class PanelDrawer {
 public:
  // Half calls only at the first halfCallSamples positions (the founders
  // outside trios: trio phasing fails on a half call).
  PanelDrawer(unsigned seed, int sampleCount, int halfCallSamples)
      : random_(seed), sampleCount_(sampleCount), halfCallSamples_(halfCallSamples) {}

  std::mt19937_64& Random() { return random_; }
  bool Chance(double p) { return std::uniform_real_distribution<double>(0, 1)(random_) < p; }
  int Below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }

  // A fresh SNP: two codes out of 1 to 4 at a random frequency, a few
  // no-calls (some at one chromosome only, as a ped file may have them) and a few genotypes marked phased.
  CSnpData Fresh(const std::string& id, const std::string& seq, double pos) {
    CSnpData snp(id, seq, pos, sampleCount_);
    const char a = static_cast<char>(1 + Below(4));
    const char b = static_cast<char>(1 + (a + Below(3)) % 4);
    const double p = Chance(0.05) ? 0 : std::uniform_real_distribution<double>(0.05, 0.95)(random_);
    const double missing = Chance(0.5) ? 0 : 0.05;
    for (int i = 0; i < sampleCount_; ++i) {
      char h1 = Chance(p) ? a : b;
      char h2 = Chance(p) ? a : b;
      if (Chance(missing)) h1 = h2 = 0;
      if (i < halfCallSamples_ && Chance(missing / 4)) h2 = 0;
      snp.geno[i] = CGenotype(h1, h2, Chance(0.05));
    }
    snp.SetAlleles();
    return snp;
  }

  // A copy of snp under another name and place, with each genotype redrawn
  // at the given rate; at rate 0 it tags snp perfectly.
  CSnpData Noisy(const CSnpData& snp, const std::string& id, const std::string& seq, double pos,
                 double rate) {
    CSnpData copy(snp);
    copy.snpID = id;
    copy.seq = seq;
    copy.pos = pos;
    // A monomorphic SNP has no second label (0, a no-call).
    const char other = snp.allele2 != orvsnp::NUCLEOTIDE_N ? snp.allele2 : snp.allele1;
    for (CGenotype& g : copy.geno)
      if (Chance(rate)) g = CGenotype(Chance(0.5) ? snp.allele1 : other, Chance(0.5) ? snp.allele1 : other);
    copy.SetAlleles();
    return copy;
  }

 private:
  std::mt19937_64 random_;
  int sampleCount_;
  int halfCallSamples_;
};

// A test SNP that CalculateRS cannot tally against a called reference
// genotype: homozygous for a code that is neither of its labels at every
// sample, or (short) holding too few genotypes.
void MakeUntallyable(CSnpData& snp, bool shortGenotypes) {
  if (shortGenotypes) {
    snp.geno.resize(snp.geno.size() / 2);
    return;
  }
  char third = 1;
  while (third == snp.allele1 || third == snp.allele2) ++third;
  for (CGenotype& g : snp.geno) g = CGenotype(third, third);
}

// The panels of one best-tag case and what to run on them.
struct BestTagCase {
  CSnpPanel reference;
  CSnpPanel test;
  orvsnp::opt2 options;
  std::vector<int> positions;
  std::size_t histogramBins = 0;
  bool keepRecords = true;
};

typedef int (*BestTagSearch)(CSnpPanel&, CSnpPanel&, orvsnp::opt2, const std::vector<int>&,
                             orvsnp::vPairDouble&, std::vector<CSnpPair>*, std::string);

Outcome RunBestTags(BestTagSearch search, BestTagCase& c, const ScratchDir& dir) {
  orvsnp::opt2 options = c.options;
  options.ResultFileBase = dir.PathOf("out");
  const std::string tableName = "out.pair.full.table.txt";
  std::remove(dir.PathOf(tableName).c_str());
  Outcome o;
  orvsnp::vPairDouble histogram(c.histogramBins);
  std::vector<CSnpPair> records = {CSnpPair("earlier", "x", "NA", "NA", 1, 2, 0.25)};
  o.failure = FailureOf([&] {
    CoutCapture quiet;
    o.result = std::to_string(search(c.reference, c.test, options, c.positions, histogram,
                                     c.keepRecords ? &records : nullptr, "pair"));
  });
  o.records = RecordsText(records);
  for (const auto& entry : histogram) o.histogram += Hex(entry.first) + " " + Hex(entry.second) + "\n";
  if (dir.Exists(tableName)) o.table = "table:\n" + dir.Read(tableName);
  return o;
}

// The reference once, the fast search on every worker count, compared.
void ExpectBestTagsAsReference(BestTagCase& c, const std::string& label,
                               const std::vector<unsigned>& workerCounts = WorkerCounts()) {
  ScratchDir dir;
  const Outcome expected = RunBestTags(&orvsnp::PlainBestTags, c, dir);
  for (unsigned workers : workerCounts) {
    const CpuLimit limit(workers);
    EXPECT_EQ(RunBestTags(&orvsnp::ProcessLDBetweenPanels, c, dir), expected)
        << label << ", " << workers << " workers";
  }
}

// A random case: a test panel of testCount SNPs about `spacing` apart (on
// two sequences, with twins at one position and one name), a reference panel
// whose SNPs are noisy or exact copies of test SNPs, here and elsewhere, and
// a window of about windowSnps test SNPs on each side.
BestTagCase RandomBestTagCase(unsigned seed, int testCount, int refCount, int windowSnps) {
  const int unrelated = 12 + static_cast<int>(seed % 40);
  const int trios = static_cast<int>(seed % 4);
  const int sampleCount = unrelated + 3 * trios;
  PanelDrawer draw(seed, sampleCount, unrelated);
  BestTagCase c;
  AddSamples(c.reference, unrelated, trios);
  AddSamples(c.test, unrelated, trios);
  const double spacing = 10;
  double pos = 1000;
  for (int k = 0; k < testCount; ++k) {
    const std::string seq = k < testCount * 9 / 10 ? "1" : "2";
    if (k == testCount * 9 / 10) pos = 1000;
    if (!draw.Chance(0.03)) pos += 1 + draw.Below(2 * static_cast<int>(spacing));
    const std::string id = draw.Chance(0.02) && k > 0 ? c.test.snp.back().snpID : "t" + std::to_string(k);
    if (k > 0 && draw.Chance(0.4))
      c.test.snp.push_back(draw.Noisy(c.test.snp[k - 1 - draw.Below(std::min(k, 20))], id, seq, pos, 0.2));
    else
      c.test.snp.push_back(draw.Fresh(id, seq, pos));
  }
  std::stable_sort(c.test.snp.begin(), c.test.snp.end(), orvsnp::CSnpLess());
  for (int k = 0; k < refCount; ++k) {
    const CSnpData& source = c.test.snp[draw.Below(testCount)];
    const int kind = draw.Below(4);
    const std::string id = "r" + std::to_string(k);
    if (kind == 0)  // at the test SNP's own locus: freepass and skipself apply
      c.reference.snp.push_back(draw.Noisy(source, id, source.seq, source.pos, 0.1));
    else if (kind == 1)  // a perfect tag somewhere in the window
      c.reference.snp.push_back(draw.Noisy(source, id, source.seq, source.pos + draw.Below(200) - 100, 0));
    else if (kind == 2)
      c.reference.snp.push_back(draw.Noisy(source, id, source.seq, source.pos + draw.Below(400) - 200, 0.3));
    else
      c.reference.snp.push_back(draw.Fresh(id, draw.Chance(0.9) ? source.seq : "3", source.pos + draw.Below(100)));
  }
  std::stable_sort(c.reference.snp.begin(), c.reference.snp.end(), orvsnp::CSnpLess());
  for (int k = 0; k < refCount; ++k) c.positions.push_back(k);
  if (draw.Chance(0.3)) std::shuffle(c.positions.begin(), c.positions.end(), draw.Random());
  if (draw.Chance(0.2)) c.positions.push_back(c.positions.front());
  c.options.window = windowSnps * spacing;
  c.options.skipself = draw.Chance(0.3);
  c.options.freepass = draw.Chance(0.5);
  c.options.AllPairRsq = draw.Chance(0.7);
  c.histogramBins = draw.Chance(0.5) ? 0 : 1 + draw.Below(30);
  c.keepRecords = !draw.Chance(0.1);
  // Now and then an untallyable test SNP or a reference SNP too short, late
  // enough that records come before it.
  if (draw.Chance(0.25))
    MakeUntallyable(c.test.snp[testCount / 2 + draw.Below(testCount / 2)], draw.Chance(0.3));
  if (draw.Chance(0.05)) c.reference.snp[refCount - 1].geno.resize(1);
  return c;
}

TEST(PlainSearch, BestTagsOfRandomPanelsAreThoseOfThePlainSearch) {
  int perfectTags = 0;
  int failures = 0;
  for (unsigned seed = 1; seed <= 60; ++seed) {
    BestTagCase c = RandomBestTagCase(seed, 600, 40, 150);
    ExpectBestTagsAsReference(c, "seed " + std::to_string(seed));
    ScratchDir dir;
    const Outcome o = RunBestTags(&orvsnp::PlainBestTags, c, dir);
    failures += !o.failure.empty();
    perfectTags += PerfectTagsIn(o.records);
  }
  EXPECT_GT(failures, 3) << "the cases should include failing searches";
  EXPECT_LT(failures, 40) << "most cases should finish";
  EXPECT_GT(perfectTags, 100) << "the cases should include perfect tags";
}

// One reference SNP whose window holds every SNP of a test panel of three
// batches and a few: the failing candidate at the first places and around
// the ends of the batches, with a perfect tag (freepass at the reference
// SNP's locus) before it, after it, or none.
TEST(PlainSearch, BestTagFailsAsThePlainSearchAtEveryBatchPlace) {
  const int sampleCount = 30;
  const int candidates = 3 * FAST_BATCH + 10;
  PanelDrawer draw(7, sampleCount, sampleCount);
  BestTagCase base;
  AddSamples(base.reference, sampleCount, 0);
  AddSamples(base.test, sampleCount, 0);
  for (int k = 0; k < candidates; ++k)
    base.test.snp.push_back(draw.Fresh("t" + std::to_string(k), "1", 1000 + 10 * k));
  base.reference.snp.push_back(draw.Fresh("r", "1", 2505));
  base.positions = {0};
  base.options.window = 10000;
  base.options.freepass = true;
  base.options.AllPairRsq = true;
  const int perfectPlaces[] = {-1, 0, 5, FAST_BATCH - 1, FAST_BATCH, FAST_BATCH * 2 + 2, candidates - 1};
  std::vector<int> failingPlaces;
  for (int failing = 0; failing < candidates; ++failing)
    if (failing < 8 || failing % FAST_BATCH < 3 || failing % FAST_BATCH > FAST_BATCH - 3 || failing % 37 == 0)
      failingPlaces.push_back(failing);
  for (int perfect : perfectPlaces) {
    for (int failing : failingPlaces) {
      if (failing == perfect) continue;
      BestTagCase c = base;
      if (perfect >= 0) c.reference.snp[0].pos = c.test.snp[perfect].pos;
      MakeUntallyable(c.test.snp[failing], failing % 5 == 4);
      ExpectBestTagsAsReference(c, "perfect tag at " + std::to_string(perfect) + ", failure at " +
                                       std::to_string(failing), {orvsnp::WorkerCount()});
      if (HasFailure()) return;
    }
  }
}

// A best-tag case made to tie: a few haplotype patterns, each repeated as
// many test SNPs, alike (equal r2) or one or two genotypes apart (r2 a hair
// apart, often within the certificate's range of each other), among fresh
// ones; reference SNPs near-copies or exact copies of the patterns, so that
// the best r2 is reached by many candidates in several batches, perfect or
// not. Many samples make the near-equal r2 close.
BestTagCase TiedBestTagCase(unsigned seed) {
  const int unrelated = 30 + static_cast<int>(seed * 37 % 300);
  const int trios = static_cast<int>(seed % 2);
  const int sampleCount = unrelated + 3 * trios;
  PanelDrawer draw(5000 + seed, sampleCount, unrelated);
  BestTagCase c;
  AddSamples(c.reference, unrelated, trios);
  AddSamples(c.test, unrelated, trios);
  std::vector<CSnpData> patterns;
  for (int k = 0; k < 3; ++k) patterns.push_back(draw.Fresh("p" + std::to_string(k), "1", 0));
  const double oneGenotype = 1.0 / sampleCount;
  double pos = 1000;
  for (int k = 0; k < 400; ++k) {
    pos += 1 + draw.Below(10);
    const std::string id = "t" + std::to_string(k);
    const CSnpData& pattern = patterns[draw.Below(3)];
    const int kind = draw.Below(10);
    if (kind < 4)
      c.test.snp.push_back(draw.Noisy(pattern, id, "1", pos, 0));
    else if (kind < 8)
      c.test.snp.push_back(draw.Noisy(pattern, id, "1", pos, oneGenotype * (1 + draw.Below(2))));
    else
      c.test.snp.push_back(draw.Fresh(id, "1", pos));
  }
  for (int k = 0; k < 12; ++k) {
    const std::string id = "r" + std::to_string(k);
    const CSnpData& pattern = patterns[draw.Below(3)];
    const CSnpData& near = c.test.snp[draw.Below(400)];
    if (draw.Chance(0.3))  // at a test SNP's locus: freepass and skipself apply
      c.reference.snp.push_back(draw.Noisy(near, id, "1", near.pos, draw.Chance(0.5) ? 0 : 0.05));
    else
      c.reference.snp.push_back(draw.Noisy(pattern, id, "1", near.pos + 0.5, draw.Chance(0.2) ? 0 : 0.02 * draw.Below(4)));
  }
  std::stable_sort(c.reference.snp.begin(), c.reference.snp.end(), orvsnp::CSnpLess());
  for (int k = 0; k < 12; ++k) c.positions.push_back(k);
  c.options.window = 200 + draw.Below(2000);
  c.options.skipself = draw.Chance(0.3);
  c.options.freepass = draw.Chance(0.5);
  c.options.AllPairRsq = draw.Chance(0.7);
  c.histogramBins = draw.Chance(0.5) ? 0 : 1 + draw.Below(30);
  if (draw.Chance(0.2)) MakeUntallyable(c.test.snp[draw.Below(400)], draw.Chance(0.3));
  return c;
}

TEST(PlainSearch, BestTagsOfTiedCandidatesAreThoseOfThePlainSearch) {
  for (unsigned seed = 1; seed <= 30; ++seed) {
    BestTagCase c = TiedBestTagCase(seed);
    ExpectBestTagsAsReference(c, "tied seed " + std::to_string(seed));
  }
}

// The panels of one all-pairs case.
struct AllPairsCase {
  CSnpPanel panel1;
  CSnpPanel panel2;
  bool samePanel = false;
  double window = 0;
  bool skipSelf = false;
  bool freePass = false;
};

typedef void (*AllPairsSearch)(CSnpPanel*, CSnpPanel*, const double&, bool, bool,
                               std::vector<CSnpPair>&);

Outcome RunAllPairs(AllPairsSearch search, AllPairsCase& c) {
  Outcome o;
  std::vector<CSnpPair> records = {CSnpPair("earlier", "x", "NA", "NA", 1, 2, 0.25)};
  CSnpPanel* panel2 = c.samePanel ? &c.panel1 : &c.panel2;
  o.failure = FailureOf([&] { search(&c.panel1, panel2, c.window, c.skipSelf, c.freePass, records); });
  o.records = RecordsText(records);
  return o;
}

void PlainAllPairsSix(CSnpPanel* panel1, CSnpPanel* panel2, const double& window, bool skipSelf,
                          bool freePass, std::vector<CSnpPair>& results) {
  orvsnp::PlainAllPairs(panel1, panel2, window, skipSelf, freePass, results);
}

void FastAllPairsSix(CSnpPanel* panel1, CSnpPanel* panel2, const double& window, bool skipSelf,
                     bool freePass, std::vector<CSnpPair>& results) {
  orvsnp::AllPairwiseLDBetweenPanels(panel1, panel2, window, skipSelf, freePass, results);
}

void ExpectAllPairsAsReference(AllPairsCase& c, const std::string& label) {
  const Outcome expected = RunAllPairs(&PlainAllPairsSix, c);
  for (unsigned workers : WorkerCounts()) {
    const CpuLimit limit(workers);
    EXPECT_EQ(RunAllPairs(&FastAllPairsSix, c), expected) << label << ", " << workers << " workers";
  }
}

TEST(PlainSearch, AllPairsOfRandomPanelsAreThoseOfThePlainSearch) {
  int failures = 0;
  for (unsigned seed = 1; seed <= 16; ++seed) {
    const int unrelated = 10 + static_cast<int>(seed % 30);
    const int trios = static_cast<int>(seed % 3);
    PanelDrawer draw(1000 + seed, unrelated + 3 * trios, unrelated);
    AllPairsCase c;
    AddSamples(c.panel1, unrelated, trios);
    AddSamples(c.panel2, unrelated, trios);
    c.samePanel = seed % 3 == 0;
    double pos = 100;
    for (int k = 0; k < 300; ++k) {
      if (!draw.Chance(0.05)) pos += 1 + draw.Below(20);
      const std::string seq = k < 270 ? "1" : "X";
      CSnpData snp = draw.Fresh("a" + std::to_string(k), seq, pos);
      c.panel1.snp.push_back(snp);
      if (draw.Chance(0.3))  // the same locus in the other panel
        c.panel2.snp.push_back(draw.Noisy(snp, "b" + std::to_string(k), seq, pos, 0.2));
      else
        c.panel2.snp.push_back(draw.Fresh("b" + std::to_string(k), seq, pos + draw.Below(7)));
    }
    for (CSnpPanel* panel : {&c.panel1, &c.panel2})
      std::stable_sort(panel->snp.begin(), panel->snp.end(), orvsnp::CSnpLess());
    c.window = 100 + draw.Below(1500);
    c.skipSelf = draw.Chance(0.3);
    c.freePass = draw.Chance(0.5);
    if (draw.Chance(0.3)) {
      CSnpPanel& failing = c.samePanel || draw.Chance(0.5) ? c.panel1 : c.panel2;
      MakeUntallyable(failing.snp[150 + draw.Below(150)], draw.Chance(0.3));
    }
    const Outcome o = RunAllPairs(&PlainAllPairsSix, c);
    failures += !o.failure.empty();
    ExpectAllPairsAsReference(c, "seed " + std::to_string(seed));
  }
  EXPECT_GT(failures, 1) << "the cases should include failing searches";
}

}  // namespace
