// The packed one-, two- and three-predictor r2 and the packed predictor scan
// against the plain ones: the same doubles, bit for bit, and the same tables,
// byte for byte, on many random phased panels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "CpuLimit.h"
#include "RunBinary.h"
#include "SnpData/cpu/OrderedParallel.h"
#include "SnpData/SnpData.h"
#include "tagreach/multimarker/PackedMarkers.h"
#include "tagreach/multimarker/PredictorScan.h"
#include "tagreach/TagReach.h"

namespace {

using orvsnp::HaplotypeData;

const char MISSING = '0';
// Allele characters the panels draw from: letters, the codes '1' and '2' the
// haplotype markers use themselves, and bytes no reader would make.
const char ALLELE_POOL[] = {'A', 'C', 'G', 'T', '1', '2', 'h', ' ', '\x01', '\x7f', '\xff', '9'};
// Sample counts around the 64-bit word boundaries, and small ones where equal
// allele counts are common.
const std::size_t SAMPLE_COUNTS[] = {0,  1,  2,  3,   5,   31,  32,  33, 63,
                                     64, 65, 95, 127, 128, 129, 191, 193};

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

char DrawAllele(std::mt19937_64& random) {
  return ALLELE_POOL[std::uniform_int_distribution<std::size_t>(0, sizeof ALLELE_POOL - 1)(random)];
}

bool Chance(std::mt19937_64& random, double probability) {
  return std::uniform_real_distribution<double>(0, 1)(random) < probability;
}

std::size_t Draw(std::mt19937_64& random, std::size_t count) {
  return std::uniform_int_distribution<std::size_t>(0, count - 1)(random);
}

// A random phased panel in which SNPs are often copies of earlier ones (with
// a few changes, other letters or swapped alleles), so that r2 near and at 1
// and equal haplotype counts are common; some SNPs are monomorphic, some have
// no data or none in a run of leading samples, missing alleles hit either
// chromosome. Alleles are set by
// SetAlleles, unless oddLabels, when a few SNPs get labels SetAlleles never
// gives (equal, absent from the data, '0', swapped).
std::vector<HaplotypeData> RandomRecords(std::mt19937_64& random, std::size_t snpCount,
                                         std::size_t sampleCount, bool oddLabels) {
  // Per SNP and chromosome, 0 or 1 for its first or second allele.
  std::vector<std::vector<int> > codes(snpCount, std::vector<int>(2 * sampleCount));
  std::vector<HaplotypeData> records(snpCount);
  const double missingRates[] = {0, 0, 0.02, 0.1, 0.4, 1};
  for (std::size_t snp = 0; snp < snpCount; ++snp) {
    std::vector<int>& code = codes[snp];
    const int kind = std::uniform_int_distribution<int>(0, 9)(random);
    if (snp > 0 && kind < 5) {
      const std::size_t source = std::uniform_int_distribution<std::size_t>(0, snp - 1)(random);
      const double changeRate = kind < 2 ? 0 : 0.05 * kind;
      const bool swap = Chance(random, 0.3);
      for (std::size_t c = 0; c < code.size(); ++c)
        code[c] = (codes[source][c] ^ (swap ? 1 : 0)) ^ (Chance(random, changeRate) ? 1 : 0);
    } else {
      const double frequency = kind == 9 ? 0 : std::uniform_real_distribution<double>(0, 1)(random);
      for (int& c : code) c = Chance(random, frequency) ? 1 : 0;
    }
    char allele[2] = {DrawAllele(random), DrawAllele(random)};
    while (allele[1] == allele[0]) allele[1] = DrawAllele(random);
    const double missingRate = missingRates[std::uniform_int_distribution<std::size_t>(
        0, std::size(missingRates) - 1)(random)];
    // Leading samples without data move the first called sample, whose
    // hap1 decides a haplotype marker's labels on equal counts.
    const std::size_t missingPrefix = Chance(random, 0.25) ? Draw(random, sampleCount + 1) : 0;
    HaplotypeData& record = records[snp];
    record.snpID = "rs" + std::to_string(snp + 1);
    record.haps.resize(sampleCount);
    for (std::size_t s = 0; s < sampleCount; ++s) {
      char hap1 = allele[code[2 * s]];
      char hap2 = allele[code[2 * s + 1]];
      if (s < missingPrefix || Chance(random, missingRate)) hap1 = MISSING;
      if (s < missingPrefix ? Chance(random, 0.5) : Chance(random, missingRate)) hap2 = MISSING;
      record.SetHaplo(static_cast<unsigned int>(s), hap1, hap2);
    }
    record.SetAlleles();
    if (oddLabels && Chance(random, 0.15)) {
      switch (std::uniform_int_distribution<int>(0, 4)(random)) {
        case 0:
          record.allele2 = record.allele1;
          break;
        case 1:
          record.allele2 = DrawAllele(random);
          break;
        case 2:
          record.allele1 = MISSING;
          break;
        case 3:
          std::swap(record.allele1, record.allele2);
          break;
        default:
          record.allele1 = record.allele2 = MISSING;
          break;
      }
    }
  }
  return records;
}

// Floors at and next to a value, where a bound that passes over values too
// eagerly would show.
std::vector<double> FloorsAround(double value) {
  return {0,
          value,
          std::nextafter(value, 0.0),
          std::nextafter(value, 2.0),
          value * (1 - 1e-12),
          value * 0.5,
          value * 2};
}

// What PairRsq and TripleRsq promise for a floor: the exact value when it is
// above the floor, else something not above the floor.
void ExpectValueAboveFloor(double packed, double plain, double floor) {
  if (plain > floor)
    EXPECT_TRUE(SameBits(packed, plain))
        << "floor " << floor << ": plain " << plain << ", packed " << packed;
  else
    EXPECT_LE(packed, floor) << "plain " << plain;
}

TEST(PackedMarker, RsqOfOneTwoAndThreePredictorsIsThePlainValueBitForBit) {
  std::mt19937_64 random(20260311);
  int panels = 0;
  for (std::size_t sampleCount : SAMPLE_COUNTS) {
    for (int repeat = 0; repeat < 150; ++repeat, ++panels) {
      const std::size_t snpCount = 2 + Draw(random, 6);
      const std::vector<HaplotypeData> h = RandomRecords(random, snpCount, sampleCount, true);
      const CPackedPhasedSnps packed(h);
      CPackedRsqScorer scorer(packed);
      ASSERT_EQ(packed.SnpCount(), snpCount);
      ASSERT_EQ(packed.SampleCount(), sampleCount);
      for (std::size_t a = 0; a < snpCount; ++a)
        for (std::size_t b = 0; b < snpCount; ++b) {
          const double plain = CalculateRS(h[a], h[b]);
          const double fast = PackedCalculateRS(packed, a, b);
          ASSERT_TRUE(SameBits(plain, fast))
              << "samples " << sampleCount << ", panel " << panels << ", CalculateRS(" << a << ", "
              << b << "): plain " << plain << ", packed " << fast;
        }
      // Sets drawn with repeats: a predictor may be the target or appear twice.
      for (int draw = 0; draw < 12; ++draw) {
        const std::size_t t = Draw(random, snpCount), m1 = Draw(random, snpCount),
                          m2 = Draw(random, snpCount), m3 = Draw(random, snpCount);
        const double plain2 = TwoMarkerRsq(h[t], h[m1], h[m2]);
        const double fast2 = PackedTwoMarkerRsq(packed, t, m1, m2);
        ASSERT_TRUE(SameBits(plain2, fast2))
            << "samples " << sampleCount << ", panel " << panels << ", TwoMarkerRsq(" << t << ", "
            << m1 << ", " << m2 << "): plain " << plain2 << ", packed " << fast2;
        const double plain3 = ThreeMarkerRsq(h[t], h[m1], h[m2], h[m3]);
        const double fast3 = PackedThreeMarkerRsq(packed, t, m1, m2, m3);
        ASSERT_TRUE(SameBits(plain3, fast3))
            << "samples " << sampleCount << ", panel " << panels << ", ThreeMarkerRsq(" << t << ", "
            << m1 << ", " << m2 << ", " << m3 << "): plain " << plain3 << ", packed " << fast3;
        // With a floor, as the scan asks: the value itself when above it.
        scorer.SetTarget(t);
        scorer.SetPair(m1, m2);
        for (double floor : FloorsAround(plain2))
          ExpectValueAboveFloor(scorer.PairRsq(floor), plain2, floor);
        for (double floor : FloorsAround(plain3))
          ExpectValueAboveFloor(scorer.TripleRsq(m3, floor), plain3, floor);
        ASSERT_FALSE(HasFailure()) << "samples " << sampleCount << ", panel " << panels << ", set "
                                   << t << ", " << m1 << ", " << m2 << ", " << m3;
      }
    }
  }
}

// The bound test on tables of every size up to its limit: it never passes
// over a value above the floor, whatever the floor; the vector lanes decide
// as the scalar test does; and it does pass over values clearly below it.
TEST(PackedMarker, BoundTestPassesOverOnlyValuesNotAboveTheFloor) {
  std::mt19937_64 random(99);
  const int scales[] = {3, 12, 200, 5000, 1 << 20, EXACT_BOUND_COUNT_LIMIT / 2 - 1};
  int passedOver = 0, clearlyBelow = 0;
  for (int draw = 0; draw < 200000; ++draw) {
    const int scale = scales[Draw(random, std::size(scales))];
    // Eight tables with the same rows, as the markers of one set have.
    const int row1 = static_cast<int>(Draw(random, scale + 1));
    const int row2 = static_cast<int>(Draw(random, scale + 1));
    int a[8], c[8];
    for (int m = 0; m < 8; ++m) {
      a[m] = static_cast<int>(Draw(random, row1 + 1));
      c[m] = static_cast<int>(Draw(random, row2 + 1));
      // Near-independent tables, where the value is tiny and D cancels.
      if (Chance(random, 0.3) && row1 > 0)
        c[m] = static_cast<int>(std::llround(static_cast<double>(a[m]) * row2 / row1));
    }
    const double value = RsqFromHaplotypeCounts(a[0], row1 - a[0], c[0], row2 - c[0]);
    const std::string table = std::to_string(a[0]) + " " + std::to_string(row1 - a[0]) + " " +
                              std::to_string(c[0]) + " " + std::to_string(row2 - c[0]);
    for (double floor : FloorsAround(value)) {
      const bool cannotExceed =
          RsqFromHaplotypeCountsCannotExceed<double>(a[0], c[0], row1, row2, floor);
      ASSERT_TRUE(!cannotExceed || value <= floor)
          << "table " << table << ": value " << value << " passed over for floor " << floor;
      passedOver += cannotExceed;
    }
    // Unless D is 0 in whole numbers (its rounded value is then a few ulps
    // at most), the bound is within a factor 1 + 1e-8 of the value here.
    const long long wholeD =
        static_cast<long long>(a[0]) * row2 - static_cast<long long>(c[0]) * row1;
    if (scale <= 5000 && wholeD != 0 && value > 0) {
      ++clearlyBelow;
      EXPECT_TRUE(
          RsqFromHaplotypeCountsCannotExceed<double>(a[0], c[0], row1, row2, value * (1 + 1e-6)))
          << "table " << table;
    }
    // The vector lanes against the scalar test, marker by marker.
    const double floor = value * (Chance(random, 0.5) ? 1 - 1e-9 : 1 + 1e-9);
    unsigned expected = 0;
    for (int m = 0; m < 8; ++m)
      if (!RsqFromHaplotypeCountsCannotExceed<double>(a[m], c[m], row1, row2, floor))
        expected |= 1u << m;
    ASSERT_EQ(packed_markers::MarkersThatMayExceed<8>(a, c, row1, row2, floor), expected)
        << "tables with rows " << row1 << ", " << row2;
  }
  EXPECT_GT(passedOver, 100000);
  EXPECT_GT(clearlyBelow, 10000);
}

TEST(PackedMarker, StoreRejectsRecordsOfDifferentSampleCountsAndIndicesPastTheEnd) {
  std::vector<HaplotypeData> records(2);
  records[0].haps.resize(3);
  records[1].haps.resize(2);
  EXPECT_THROW(CPackedPhasedSnps{records}, orvsnp::CFailure);
  records[1].haps.resize(3);
  const CPackedPhasedSnps packed(records);
  EXPECT_THROW(PackedCalculateRS(packed, 0, 2), orvsnp::CFailure);
  EXPECT_THROW(PackedThreeMarkerRsq(packed, 0, 1, 1, 2), orvsnp::CFailure);
}

// A SNP from its alleles chromosome by chromosome: characters 2s and 2s+1
// are the two chromosomes of sample s. Alleles are set.
HaplotypeData Snp(const std::string& chromosomes) {
  HaplotypeData record;
  record.haps.resize(chromosomes.size() / 2);
  for (std::size_t s = 0; s < record.haps.size(); ++s)
    record.SetHaplo(static_cast<unsigned int>(s), chromosomes[2 * s], chromosomes[2 * s + 1]);
  record.SetAlleles();
  return record;
}

// A haplotype marker of m1 (with m2 monomorphic: the marker is m1 itself)
// with five chromosomes of each code among its called samples. On these
// counts the r2 differs in the last bit with the labels swapped, so it shows
// which label the code of the first called hap1 got, also when leading
// samples without data push that sample into a later word.
TEST(PackedMarker, EqualMarkerCountsLabelTheFirstCalledChromosomeFirstBeyondTheFirstWord) {
  // After the leading samples: two samples called at m1 only (GG), three
  // used samples (target AA, CC, CC with m1 TT, GT, TT) and two samples
  // called at the target only (AA). With G carrying, the used chromosomes
  // count 0, 2, 1, 3 (A, the target's allele1, never with G). The first
  // called m1 sample is an m1-only one (G first) or the first used one (T).
  const char* const targetOrder[2] = {
      "AA"
      "00"
      "00"
      "CC"
      "CC"
      "AA"
      "AA",
      "00"
      "00"
      "AA"
      "CC"
      "CC"
      "AA"
      "AA"};
  const char* const m1Order[2] = {
      "TT"
      "GG"
      "GG"
      "GT"
      "TT"
      "00"
      "00",
      "GG"
      "GG"
      "TT"
      "GT"
      "TT"
      "00"
      "00"};
  for (std::size_t leading : {0, 1, 63, 64, 65, 130}) {
    SCOPED_TRACE("leading samples without data: " + std::to_string(leading));
    const std::string none(2 * leading, MISSING);
    double rsqByFirstCode[2];
    for (int gFirst = 0; gFirst < 2; ++gFirst) {
      const std::string target = none + targetOrder[gFirst];
      const std::vector<HaplotypeData> h = {Snp(target), Snp(none + m1Order[gFirst]),
                                            Snp(std::string(target.size(), 'X'))};
      const CPackedPhasedSnps packed(h);
      rsqByFirstCode[gFirst] = TwoMarkerRsq(h[0], h[1], h[2]);
      EXPECT_TRUE(SameBits(PackedTwoMarkerRsq(packed, 0, 1, 2), rsqByFirstCode[gFirst]));
      EXPECT_TRUE(SameBits(PackedThreeMarkerRsq(packed, 0, 2, 1, 2),
                           ThreeMarkerRsq(h[0], h[2], h[1], h[2])));
    }
    EXPECT_FALSE(SameBits(rsqByFirstCode[0], rsqByFirstCode[1]));
  }
}

// A random sorted panel for a scan: positions with gaps of 0 to 3 units (so
// equal positions and windows of a few SNPs), random target and predictor
// flags.
orvsnp::CSnpPanel RandomScanPanel(std::mt19937_64& random) {
  const std::size_t sampleCount = SAMPLE_COUNTS[Draw(random, std::size(SAMPLE_COUNTS))];
  orvsnp::CSnpPanel panel;
  panel.haplo = RandomRecords(random, Draw(random, 24), sampleCount, Chance(random, 0.2));
  std::int64_t pos = static_cast<std::int64_t>(Draw(random, 1000)) - 500;
  for (HaplotypeData& record : panel.haplo) {
    pos += static_cast<std::int64_t>(Draw(random, 4));
    record.pos = pos;
    record.isTarget = Chance(random, 0.6) ? static_cast<std::int32_t>(1 + Draw(random, 3)) : 0;
    record.isPredictor = Chance(random, 0.7) ? 1 : 0;
  }
  std::sort(panel.haplo.begin(), panel.haplo.end(), orvsnp::CHaploLess());
  return panel;
}

// Every combination of the three steps in both modes, on many random panels;
// the tables must agree byte for byte. Across all scans the best sets must
// include triples, pairs and single predictors, so every step is compared.
TEST(PackedMarker, ScanWritesThePlainScanTableInBothModes) {
  std::mt19937_64 random(7031);
  ScratchDir dir;
  int linesBySize[4] = {0, 0, 0, 0};
  for (int scan = 0; scan < 60; ++scan) {
    orvsnp::CSnpPanel panel = RandomScanPanel(random);
    const double windows[] = {0, 1, 2.5, 6, 12};
    orvsnp::Hopt options;
    options.window = windows[Draw(random, std::size(windows))];
    for (int mode = 0; mode < 16; ++mode) {
      options.OneMarker = mode & 1;
      options.TwoMarker = mode & 2;
      options.ThreeMarker = mode & 4;
      options.TwoPanelCoverage = mode & 8;
      options.ResultFileBase = dir.PathOf("packed.txt");
      ProcessPanels(panel, options);
      options.ResultFileBase = dir.PathOf("plain.txt");
      ProcessPanelsPlain(panel, options);
      const std::string packed = dir.Read("packed.txt");
      const std::string plain = dir.Read("plain.txt");
      // Rewriting a file in place can wait for its earlier blocks to reach
      // the disk; fresh files do not.
      std::remove(dir.PathOf("packed.txt").c_str());
      std::remove(dir.PathOf("plain.txt").c_str());
      ASSERT_EQ(packed, plain) << "scan " << scan << ", window " << options.window << ", steps "
                               << (mode & 7) << ", coverage " << (mode >> 3) << ", samples "
                               << (panel.haplo.empty() ? 0 : panel.haplo[0].haps.size());
      if (options.ThreeMarker) {
        std::size_t start = plain.find('\n') + 1;
        while (start < plain.size()) {
          const std::size_t end = plain.find('\n', start);
          const std::string line = plain.substr(start, end - start);
          const int size = line.find("No enough neighbor") != std::string::npos         ? 0
                           : line.find("No need of 2nd predictor") != std::string::npos ? 1
                           : line.find("No need of 3nd predictor") != std::string::npos ? 2
                                                                                        : 3;
          ++linesBySize[size];
          start = end + 1;
        }
      }
    }
  }
  for (int size = 0; size < 4; ++size)
    EXPECT_GT(linesBySize[size], 50)
        << "too few lines with " << size << " predictors: " << linesBySize[size];
}

// The table a scan writes, read and removed.
std::string TakeTable(const ScratchDir& dir, const std::string& name) {
  const std::string table = dir.Read(name);
  std::remove(dir.PathOf(name).c_str());
  return table;
}

// The planes of one SNP of a store, as words.
std::vector<std::uint64_t> PlanesOf(const CPackedPhasedSnps& snps, std::size_t snp) {
  std::vector<std::uint64_t> words;
  for (const std::uint64_t* plane : {snps.Carries1(snp), snps.Carries2(snp), snps.Called(snp)})
    words.insert(words.end(), plane, plane + snps.PlaneWords());
  return words;
}

// A store packing on demand: a use packs the blocks it covers that are not
// held yet, with the planes of the store packed at once; a block is freed
// when its last use is released (not before), blocks no use covers are
// never packed, and a use whose blocks were freed cannot be acquired again.
TEST(PackedMarker, StoreInBlocksPacksOnFirstUseAndFreesAfterTheLastUse) {
  std::mt19937_64 random(5150);
  const std::vector<HaplotypeData> h = RandomRecords(random, 11, 65, false);
  const CPackedPhasedSnps whole(h);
  // Blocks of 2 SNPs: 0-1, 2-3, 4-5, 6-7, 8-9, 10.
  CPackedPhasedSnps snps(h, {{0, 2}, {2, 5}, {10, 10}, {3, 3}}, 2);
  EXPECT_EQ(snps.UsedBlocks(), 4u);
  EXPECT_EQ(snps.HeldBlocks(), 0u);
  auto expectPlanes = [&](std::size_t first, std::size_t last) {
    for (std::size_t snp = first; snp <= last; ++snp) {
      EXPECT_EQ(PlanesOf(snps, snp), PlanesOf(whole, snp)) << "SNP " << snp;
      EXPECT_EQ(snps.Partitioned(snp), whole.Partitioned(snp)) << "SNP " << snp;
    }
  };
  snps.AcquireUse(0);
  EXPECT_EQ(snps.HeldBlocks(), 2u);
  expectPlanes(0, 3);
  snps.AcquireUse(1);  // blocks 0-1 and 2-3 are held already
  EXPECT_EQ(snps.PackedBlocks(), 3u);
  expectPlanes(0, 5);
  snps.ReleaseUse(0);  // frees block 0-1; block 2-3 is still needed
  EXPECT_EQ(snps.HeldBlocks(), 2u);
  expectPlanes(2, 5);
  snps.ReleaseUse(1);  // block 2-3 is needed by use 3
  EXPECT_EQ(snps.HeldBlocks(), 1u);
  snps.AcquireUse(3);
  expectPlanes(2, 3);
  snps.ReleaseUse(3);
  snps.AcquireUse(2);
  expectPlanes(10, 10);
  snps.ReleaseUse(2);
  EXPECT_EQ(snps.HeldBlocks(), 0u);
  EXPECT_EQ(snps.PackedBlocks(), 4u);
  EXPECT_EQ(snps.PeakHeldBlocks(), 3u);
  EXPECT_THROW(snps.AcquireUse(0), orvsnp::CFailure);
  EXPECT_THROW(snps.ReleaseUse(2), orvsnp::CFailure);
  EXPECT_THROW(snps.AcquireUse(4), orvsnp::CFailure);
  EXPECT_THROW((CPackedPhasedSnps{h, {{0, 11}}, 2}), orvsnp::CFailure);
  EXPECT_THROW((CPackedPhasedSnps{h, {{3, 2}}, 2}), orvsnp::CFailure);
  EXPECT_THROW((CPackedPhasedSnps{h, {{0, 1}}, 0}), orvsnp::CFailure);
}

// The scan in blocks of 1, 2, 5 and 64 SNPs, on one, a few and all workers,
// with each kernel the machine runs in turn, against the plain scan on
// random panels longer than a block: windows from a single SNP to the whole
// panel, so that windows span several blocks
// and cut the panel's ends; the first and last records are targets in half
// the panels. Every block some chunk reads is packed exactly once and freed
// by the end.
TEST(PackedMarker, ScanInBlocksWritesThePlainTableForAnyBlockSizeAndWorkerCount) {
  std::mt19937_64 random(4417);
  ScratchDir dir;
  const std::size_t sampleCounts[] = {1, 3, 33, 64, 65};
  const std::size_t blockSizes[] = {1, 2, 5, 64};
  // Windows in position units (gaps between SNPs are 0 to 3), with the
  // steps (1 one, 2 two, 4 three predictors) that stay quick on them.
  const struct {
    double window;
    int steps;
  } settings[] = {{0, 7}, {2.5, 7}, {5, 6}, {5, 5}, {1e9, 1}};
  const std::vector<unsigned> workerCounts = WorkerCounts();
  // Every kernel this machine runs, taken in turn.
  std::vector<orvsnp::KernelLevel> kernels;
  for (orvsnp::KernelLevel kernel : orvsnp::KERNEL_LEVELS)
    if (orvsnp::CpuRunsLevel(kernel)) kernels.push_back(kernel);
  std::size_t kernelTurn = 0;
  for (int scan = 0; scan < 14; ++scan) {
    const std::size_t sampleCount = sampleCounts[Draw(random, std::size(sampleCounts))];
    orvsnp::CSnpPanel panel;
    panel.haplo = RandomRecords(random, 20 + Draw(random, 60), sampleCount, Chance(random, 0.2));
    std::int64_t pos = static_cast<std::int64_t>(Draw(random, 1000)) - 500;
    for (HaplotypeData& record : panel.haplo) {
      pos += static_cast<std::int64_t>(Draw(random, 4));
      record.pos = pos;
      record.isTarget = Chance(random, 0.5) ? 1 : 0;
      record.isPredictor = Chance(random, 0.7) ? 1 : 0;
    }
    if (scan % 2 == 0) panel.haplo.front().isTarget = panel.haplo.back().isTarget = 1;
    for (const auto& setting : settings) {
      for (int coverage = 0; coverage < 2; ++coverage) {
        orvsnp::Hopt options;
        options.window = setting.window;
        options.OneMarker = setting.steps & 1;
        options.TwoMarker = setting.steps & 2;
        options.ThreeMarker = setting.steps & 4;
        options.TwoPanelCoverage = coverage;
        options.ResultFileBase = dir.PathOf("plain.txt");
        ProcessPanelsPlain(panel, options);
        const std::string plain = TakeTable(dir, "plain.txt");
        options.ResultFileBase = dir.PathOf("blocks.txt");
        for (std::size_t blockSnps : blockSizes) {
          for (unsigned workers : workerCounts) {
            const CpuLimit limit(workers);
            ASSERT_EQ(orvsnp::WorkerCount(), workers);
            const orvsnp::KernelLevel kernel = kernels[(kernelTurn++) % kernels.size()];
            const PackedScanBlocks blocks = ProcessPanelsInBlocks(panel, options, blockSnps, kernel);
            ASSERT_EQ(TakeTable(dir, "blocks.txt"), plain)
                << "scan " << scan << ", window " << options.window << ", steps " << setting.steps
                << ", coverage " << coverage << ", samples " << sampleCount << ", block "
                << blockSnps << ", workers " << workers << ", kernel " << orvsnp::KernelLevelName(kernel);
            EXPECT_EQ(blocks.packed, blocks.used);
            EXPECT_LE(blocks.peakHeld, blocks.used);
            EXPECT_EQ(blocks.heldAtEnd, 0u);
            ASSERT_FALSE(HasFailure()) << "scan " << scan << ", block " << blockSnps;
          }
        }
      }
    }
  }
}

// On a long panel the scan holds the blocks of the chunks in flight only:
// with one worker those of about one chunk's windows, with more about those
// of the chunks the workers may run ahead of the results taken; far fewer
// than the panel's.
TEST(PackedMarker, ScanHoldsOnlyTheBlocksOfTheWindowsInFlight) {
  std::mt19937_64 random(808);
  const std::size_t maxWorkers = orvsnp::WorkerCount();
  // Targets the workers may have in flight at most: chunks of eight, two
  // chunks per worker ahead of the one taken next; doubled for margin.
  const std::size_t inFlightTargets = 2 * 8 * (2 * maxWorkers + 1);
  const std::size_t blockSnps = 4;
  const std::size_t snpCount = 8 * inFlightTargets;
  orvsnp::CSnpPanel panel;
  panel.haplo = RandomRecords(random, snpCount, 9, false);
  for (std::size_t k = 0; k < snpCount; ++k) panel.haplo[k].pos = static_cast<std::int64_t>(k);
  orvsnp::Hopt options;
  options.window = 3;  // 7 SNPs
  options.OneMarker = true;
  options.TwoMarker = false;
  ScratchDir dir;
  options.ResultFileBase = dir.PathOf("plain.txt");
  ProcessPanelsPlain(panel, options);
  const std::string plain = TakeTable(dir, "plain.txt");
  options.ResultFileBase = dir.PathOf("blocks.txt");
  const std::size_t totalBlocks = snpCount / blockSnps;
  for (unsigned workers : WorkerCounts()) {
    SCOPED_TRACE("workers " + std::to_string(workers));
    const CpuLimit limit(workers);
    const PackedScanBlocks blocks = ProcessPanelsInBlocks(panel, options, blockSnps);
    EXPECT_EQ(TakeTable(dir, "blocks.txt"), plain);
    EXPECT_EQ(blocks.used, totalBlocks);
    EXPECT_EQ(blocks.packed, totalBlocks);
    EXPECT_EQ(blocks.heldAtEnd, 0u);
    // The SNPs of the windows of `targets` consecutive targets lie in at
    // most this many blocks.
    auto blocksOf = [&](std::size_t targets) { return (targets + 6) / blockSnps + 2; };
    if (workers == 1)
      EXPECT_LE(blocks.peakHeld, blocksOf(2 * 8));
    else
      EXPECT_LE(blocks.peakHeld, blocksOf(2 * 8 * (2 * workers + 1)));
    EXPECT_LT(blocks.peakHeld, totalBlocks / 4);
  }
}

}  // namespace
