// Read calls against the genotypes they stand for, on random SNPs of one or
// two codes with no-calls and half calls: the calls give back the genotypes,
// the alleles of CountAlleles bit for bit, and the packed planes of the
// genotypes (every pair's tallies and failures equal at every kernel level,
// over the records in order and, packed from the genotypes, over any other
// sample list); a third code is refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "SnpData/cpu/KernelChoice.h"
#include "SnpData/ld/PackedGenotypes.h"
#include "SnpData/ld/ReadCalls.h"
#include "SnpData/records/AlleleCount.h"
#include "SnpData/SnpData.h"

namespace {

using orvsnp::CGenotype;
using orvsnp::CSnpData;
using orvsnp::KernelLevel;

// A SNP's codes over recordCount records, at most two codes besides 0; a
// few SNPs are monomorphic or all no-calls.
std::vector<CGenotype> RandomCodes(std::mt19937& random, std::size_t recordCount) {
  std::uniform_int_distribution<int> percent(0, 99);
  const char codes[] = {1, 2, 3, 4, static_cast<char>(200)};
  const char a = codes[random() % 5];
  char b = codes[random() % 5];
  if (percent(random) < 15) b = a;
  const int missing = percent(random) < 10 ? 100 : percent(random) / 5;
  const int minor = percent(random);
  std::vector<CGenotype> geno(recordCount);
  for (CGenotype& g : geno) {
    g.hap1 = percent(random) < missing ? orvsnp::NUCLEOTIDE_N : percent(random) < minor ? b : a;
    g.hap2 = percent(random) < missing ? orvsnp::NUCLEOTIDE_N : percent(random) < minor ? b : a;
  }
  return geno;
}

// The calls of the genotypes, appended blockRows records at a time (a power
// of two up to 64) as the reading does; false at a third code.
bool CallsOf(const std::vector<CGenotype>& geno, orvsnp::CReadCalls& calls,
             std::size_t blockRows = 64) {
  for (std::size_t first = 0; first < geno.size(); first += blockRows) {
    char hap1[64] = {}, hap2[64] = {};
    const std::size_t rows = std::min<std::size_t>(blockRows, geno.size() - first);
    for (std::size_t r = 0; r < rows; ++r) {
      hap1[r] = geno[first + r].hap1;
      hap2[r] = geno[first + r].hap2;
    }
    if (!orvsnp::AppendCalls(calls, hap1, hap2, rows)) return false;
  }
  return true;
}

std::string Tallies(const orvsnp::CPackedGenotypes& s1, std::size_t i, const orvsnp::CPackedGenotypes& s2,
                    std::size_t j, KernelLevel level) {
  try {
    const orvsnp::CPairTallies t = orvsnp::TallyPackedPair(s1, i, s2, j, level);
    return std::to_string(t.h11) + " " + std::to_string(t.h12) + " " + std::to_string(t.h21) + " " +
           std::to_string(t.h22) + " " + std::to_string(t.nDH) + " " + std::to_string(t.nN);
  } catch (const orvsnp::CFailure& failure) {
    return std::string("failure: ") + failure.what();
  }
}

TEST(ReadCalls, StandForTheirGenotypesAllelesAndPlanes) {
  std::mt19937 random(1225);
  const std::size_t recordCounts[] = {1, 63, 64, 65, 200, 256, 257, 700};
  for (int trial = 0; trial < 60; ++trial) {
    const std::size_t records = recordCounts[trial % 8];
    std::vector<CSnpData> fromCalls, fromGeno;
    for (int k = 0; k < 12; ++k) {
      CSnpData plain("rs" + std::to_string(k), "1", k);
      plain.geno = RandomCodes(random, records);
      CSnpData held(plain);
      held.geno.clear();
      ASSERT_TRUE(CallsOf(plain.geno, held.calls));
      // Smaller blocks give the same calls.
      orvsnp::CReadCalls inBlocks;
      ASSERT_TRUE(CallsOf(plain.geno, inBlocks, std::size_t(1) << (random() % 7)));
      ASSERT_EQ(inBlocks.words, held.calls.words);
      ASSERT_EQ(inBlocks.recordCount, held.calls.recordCount);
      // The alleles of the count, bit for bit.
      plain.maf = orvsnp::CountAlleles(plain.geno, orvsnp::NUCLEOTIDE_N, plain.allele1, plain.allele2);
      held.maf = orvsnp::AllelesOfCalls(held.calls, held.allele1, held.allele2);
      ASSERT_EQ(held.allele1, plain.allele1);
      ASSERT_EQ(held.allele2, plain.allele2);
      ASSERT_EQ(std::memcmp(&held.maf, &plain.maf, sizeof held.maf), 0);
      // Now and then labels that no count gives, even equal ones.
      if (random() % 6 == 0) {
        plain.allele1 = held.allele1 = static_cast<char>(random() % 5);
        plain.allele2 = held.allele2 = static_cast<char>(random() % 5);
      }
      // The genotypes come back.
      CSnpData unpacked(held);
      orvsnp::UnpackCalls(unpacked);
      ASSERT_EQ(unpacked.geno.size(), plain.geno.size());
      for (std::size_t i = 0; i < records; ++i) {
        ASSERT_EQ(unpacked.geno[i].hap1, plain.geno[i].hap1);
        ASSERT_EQ(unpacked.geno[i].hap2, plain.geno[i].hap2);
        ASSERT_FALSE(unpacked.geno[i].phased);
      }
      EXPECT_EQ(unpacked.calls.recordCount, 0u);
      fromCalls.push_back(held);
      fromGeno.push_back(plain);
    }
    // Lists: the records in order (planes from the calls), shuffled,
    // a part of them, and one position past the records (a failure).
    orvsnp::SampleIndexList inOrder;
    for (unsigned i = 0; i < records; ++i) inOrder.emplace_back(i, "s");
    orvsnp::SampleIndexList shuffled = inOrder;
    std::shuffle(shuffled.begin(), shuffled.end(), random);
    orvsnp::SampleIndexList part(shuffled.begin(), shuffled.begin() + (records + 1) / 2);
    orvsnp::SampleIndexList beyond = part;
    beyond.emplace_back(static_cast<unsigned>(records), "s");
    // The tallies are sums over the list: the genotypes over the shuffled
    // list give those of the calls over the records in order.
    orvsnp::CPackedGenotypes shuffledGenotypes(shuffled);
    for (const CSnpData& snp : fromGeno) shuffledGenotypes.Add(snp);
    for (const orvsnp::SampleIndexList* list : {&inOrder, &shuffled, &part, &beyond}) {
      orvsnp::CPackedGenotypes calls(*list), genotypes(*list);
      for (std::size_t k = 0; k < fromCalls.size(); ++k) {
        calls.Add(fromCalls[k]);
        genotypes.Add(fromGeno[k]);
      }
      if (list == &inOrder) genotypes = shuffledGenotypes;
      for (KernelLevel level : orvsnp::KERNEL_LEVELS) {
        if (!orvsnp::CpuRunsLevel(level)) continue;
        for (std::size_t i = 0; i < fromCalls.size(); ++i)
          for (std::size_t j = 0; j < fromCalls.size(); ++j)
            ASSERT_EQ(Tallies(calls, i, calls, j, level), Tallies(genotypes, i, genotypes, j, level))
                << "trial " << trial << " SNPs " << i << " " << j << " level "
                << orvsnp::KernelLevelName(level) << " list of " << list->size();
      }
    }
  }
}

// Calls read by chunks of records (each a multiple of 64 but the last) and
// joined in order are the calls of the whole, word for word; a third code
// across chunks is refused.
TEST(ReadCalls, JoinedChunksAreTheCallsOfTheWhole) {
  std::mt19937 random(64);
  int refused = 0;
  for (int trial = 0; trial < 400; ++trial) {
    const std::size_t records = 1 + random() % 600;
    std::vector<CGenotype> geno = RandomCodes(random, records);
    // Chunks with no calls, or with one code, now and then.
    if (random() % 3 == 0)
      for (std::size_t i = 0; i < std::min<std::size_t>(records, 64 * (random() % 4)); ++i)
        geno[i] = random() % 2 ? CGenotype(0, 0) : CGenotype(geno[i].hap2, geno[i].hap2);
    if (random() % 5 == 0) geno[random() % records].hap2 = 9;
    orvsnp::CReadCalls whole;
    const bool wholeRead = CallsOf(geno, whole);
    orvsnp::CReadCalls joined;
    bool joinedRead = true;
    for (std::size_t first = 0; first < records && joinedRead;) {
      const std::size_t length = std::min(records - first, 64 * (random() % 4));
      if (length == 0 && first + 64 < records) continue;
      const std::size_t end = length == 0 ? records : first + length;
      orvsnp::CReadCalls chunk;
      joinedRead = CallsOf(std::vector<CGenotype>(geno.begin() + first, geno.begin() + end), chunk) &&
                   orvsnp::AppendChunkCalls(joined, chunk);
      first = end;
    }
    ASSERT_EQ(joinedRead, wholeRead) << "trial " << trial;
    if (!wholeRead) {
      ++refused;
      continue;
    }
    EXPECT_EQ(joined.first, whole.first);
    EXPECT_EQ(joined.second, whole.second);
    EXPECT_EQ(joined.codesMet, whole.codesMet);
    EXPECT_EQ(joined.recordCount, whole.recordCount);
    ASSERT_EQ(joined.words, whole.words) << "trial " << trial;
  }
  EXPECT_GT(refused, 20);
}

TEST(ReadCalls, RefuseAThirdCodeWhereverItIsMet) {
  std::mt19937 random(3);
  for (std::size_t at : {0u, 1u, 63u, 64u, 130u}) {
    std::vector<CGenotype> geno(200, CGenotype(1, 2));
    geno[at == 0 ? 0 : at - 1] = CGenotype(2, 2);
    (random() % 2 ? geno[at].hap1 : geno[at].hap2) = 3;
    orvsnp::CReadCalls calls;
    EXPECT_FALSE(CallsOf(geno, calls)) << "third code at " << at;
  }
}

}  // namespace
