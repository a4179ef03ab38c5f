// Phased SNPs as bit-planes over the chromosomes, and the one-, two- and
// three-predictor r2 counted from them with AND and popcount. The values are
// those of CalculateRS, TwoMarkerRsq and ThreeMarkerRsq, bit for bit: the
// same counts go through the same RsqFromHaplotypeCounts.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "SnpData/RunSupport.h"
#include "tagreach/multimarker/MultiMarkerRsq.h"

// The counting helpers are inlined into their callers (TAGREACH_ALWAYS_INLINE),
// so that a caller compiled for a kernel level counts with its instructions.

/*
 * Three planes per SNP. A plane holds the hap1 bits of all samples (sample s
 * at bit s % 64 of word s / 64), then the hap2 bits in the same layout,
 * HalfWords() words each; bits past the last sample are 0. So a per-sample
 * mask stored in both halves applies to both chromosomes.
 * - carries1: the chromosome's character equals the SNP's allele1;
 * - carries2: the chromosome's character equals the SNP's allele2. Both are
 *   literal comparisons, as the plain code makes them: with allele1 ==
 *   allele2 both planes hold the same bits, and a '0' label matches the
 *   missing alleles (every count masks those out with `called`);
 * - called: the sample has neither hap1 nor hap2 '0', in both halves.
 * A SNP is partitioned when each of its called chromosomes is in exactly one
 * of carries1 and carries2, as the alleles SetAlleles gives make it.
 *
 * The planes are packed in blocks of consecutive SNPs. A store built for a
 * list of uses (the SNP runs that units of work read) packs a block when a
 * use first needs it and frees it when the last use that needs it is
 * released, so that a scan along the panel holds the blocks of the work in
 * flight only. The planes of a SNP may be read between AcquireUse and
 * ReleaseUse of a use that covers it.
 */
class CPackedPhasedSnps {
 public:
  // An inclusive run of SNP indices, first to last (unlike the half-open
  // orvsnp::SnpRange of SNP iterators).
  struct SnpIndexInterval {
    std::size_t first;
    std::size_t last;
  };

  // Packs every SNP now; the planes are held as long as the store.
  // Precondition (checked): every record has as many haps entries as the
  // first.
  explicit CPackedPhasedSnps(const std::vector<orvsnp::HaplotypeData>& haplo);
  // Packs nothing yet: blocks of blockSnps SNPs are packed and freed as
  // uses are acquired and released. Each use is acquired at most once, and
  // released after it was acquired. AcquireUse and ReleaseUse may be called
  // concurrently.
  // Preconditions (checked): every record has as many haps entries as the
  // first; blockSnps > 0; first <= last < haplo.size() for every use. The
  // records outlive the store and do not change while it lives.
  CPackedPhasedSnps(const std::vector<orvsnp::HaplotypeData>& haplo,
                    std::vector<SnpIndexInterval> uses, std::size_t blockSnps);
  CPackedPhasedSnps(const CPackedPhasedSnps&) = delete;
  CPackedPhasedSnps& operator=(const CPackedPhasedSnps&) = delete;

  // Packs the blocks of uses[use] that are not packed yet, waiting for those
  // another thread packs; their planes are valid when it returns.
  void AcquireUse(std::size_t use);
  // Frees the blocks of uses[use] that no other use needs any more.
  void ReleaseUse(std::size_t use);

  std::size_t SnpCount() const { return snpCount_; }
  std::size_t SampleCount() const { return sampleCount_; }
  std::size_t HalfWords() const { return halfWords_; }
  std::size_t PlaneWords() const { return 2 * halfWords_; }
  std::size_t BlockSnps() const { return blockSnps_; }

  // How the blocks were held, for checks of the block handling: blocks
  // some use covers, blocks packed so far (each counted once per packing),
  // blocks held now, and the most held at one time.
  std::size_t UsedBlocks() const { return usedBlocks_; }
  std::size_t PackedBlocks() const { return packedBlocks_.load(); }
  std::size_t HeldBlocks() const { return heldBlocks_.load(); }
  std::size_t PeakHeldBlocks() const { return peakHeldBlocks_.load(); }

  // Preconditions for the four: snp < SnpCount(), and its block is held.
  const std::uint64_t* Carries1(std::size_t snp) const { return Plane(snp, 0); }
  const std::uint64_t* Carries2(std::size_t snp) const { return Plane(snp, 1); }
  const std::uint64_t* Called(std::size_t snp) const { return Plane(snp, 2); }
  bool Partitioned(std::size_t snp) const { return partitioned_[snp] != 0; }

 private:
  struct Block {
    std::mutex mutex;
    bool packed = false;
    std::size_t users = 0;  // uses that still need the block
    std::vector<std::uint64_t> words;
  };

  // Fills the planes of the block's SNPs. Called once per block, holding its
  // mutex.
  void PackBlock(std::size_t block);
  void CountHeldBlock();

  const std::uint64_t* Plane(std::size_t snp, std::size_t plane) const {
    return snpPlanes_[snp] + plane * PlaneWords();
  }

  const std::vector<orvsnp::HaplotypeData>& haplo_;
  std::size_t snpCount_ = 0;
  std::size_t sampleCount_ = 0;
  std::size_t halfWords_ = 0;
  std::size_t blockSnps_ = 1;
  std::size_t usedBlocks_ = 0;
  std::vector<SnpIndexInterval> uses_;
  std::unique_ptr<Block[]> blocks_;
  // Per SNP its first plane while its block is packed, else null.
  std::vector<const std::uint64_t*> snpPlanes_;
  std::vector<char> partitioned_;
  std::atomic<std::size_t> packedBlocks_{0};
  std::atomic<std::size_t> heldBlocks_{0};
  std::atomic<std::size_t> peakHeldBlocks_{0};
};

namespace packed_markers {

TAGREACH_ALWAYS_INLINE int Popcount(std::uint64_t word) { return __builtin_popcountll(word); }

/*
 * r2 between the target and one haplotype marker (the chromosomes of the
 * predictors' called samples that carry a combination of their alleles),
 * from counts over the chromosomes:
 * - carrying: marker chromosomes carrying the combination, of markerTotal;
 * - firstCarries: the first called sample's hap1 carries it;
 * - target1Carrying / target2Carrying: chromosomes of samples called at the
 *   target too that carry the target's allele1 / allele2 (allele1 first, as
 *   CalculateRS sides them) and the combination, of target1Total /
 *   target2Total such chromosomes in all.
 * The marker's labels are those SetAlleles gives the plain marker record
 * ('1' carrying, '2' not): the more frequent code is its allele1, on equal
 * counts the code of the first called hap1. A marker showing one code only
 * (or none) gives 0, as RsqFromHaplotypeCounts does for it.
 */
TAGREACH_ALWAYS_INLINE double MarkerRsq(int carrying, int markerTotal, bool firstCarries,
                                        int target1Carrying, int target1Total, int target2Carrying,
                                        int target2Total) {
  const int lacking = markerTotal - carrying;
  if (carrying == 0 || lacking == 0) return 0;
  const bool carryingIsAllele1 = carrying > lacking || (carrying == lacking && firstCarries);
  const int target1Lacking = target1Total - target1Carrying;
  const int target2Lacking = target2Total - target2Carrying;
  if (carryingIsAllele1)
    return RsqFromHaplotypeCounts(target1Carrying, target1Lacking, target2Carrying, target2Lacking);
  return RsqFromHaplotypeCounts(target1Lacking, target1Carrying, target2Lacking, target2Carrying);
}

// Offsets in a pair block: the four combinations; target allele1 and
// allele2 on the samples called at the target and the pair; those with each
// combination.
const int PAIR_COMBINATION = 0;
const int PAIR_USED = 4;
const int PAIR_USED_COMBINATION = 6;  // + 4 * allele + combination
const int PAIR_BLOCK = 16;

// Vector lanes of the bound test: four haplotype markers at once, in one
// AVX register where the caller is compiled for AVX, else in two of the
// registers every x86-64 machine has.
const int LANES = 4;
typedef int Counts __attribute__((vector_size(LANES * sizeof(int))));
typedef double Reals __attribute__((vector_size(LANES * sizeof(double))));
typedef std::int64_t Masks __attribute__((vector_size(LANES * sizeof(std::int64_t))));

// Bit c set for each of the Combinations markers whose r2 may exceed floor,
// by RsqFromHaplotypeCountsCannotExceed on the target's counts (which code
// the marker labels allele1 does not change the answer).
// Preconditions: floor >= 0; the totals are below EXACT_BOUND_COUNT_LIMIT.
template <int Combinations>
TAGREACH_ALWAYS_INLINE unsigned MarkersThatMayExceed(const int* target1Carrying,
                                                     const int* target2Carrying, int target1Total,
                                                     int target2Total, double floor) {
  static_assert(Combinations % LANES == 0, "whole vectors of markers");
  const Reals zero = {};
  const Reals row1 = zero + target1Total, row2 = zero + target2Total, floors = zero + floor;
  Masks laneBits = {};
  for (int lane = 0; lane < LANES; ++lane) laneBits[lane] = std::int64_t(1) << lane;
  unsigned mayExceed = 0;
  for (int first = 0; first < Combinations; first += LANES) {
    Counts carrying1, carrying2;
    std::memcpy(&carrying1, target1Carrying + first, sizeof carrying1);
    std::memcpy(&carrying2, target2Carrying + first, sizeof carrying2);
    const Masks cannotExceed = RsqFromHaplotypeCountsCannotExceed(
        __builtin_convertvector(carrying1, Reals), __builtin_convertvector(carrying2, Reals), row1,
        row2, floors);
    const Masks bits = ~cannotExceed & laneBits;
    std::int64_t merged = 0;
    for (int lane = 0; lane < LANES; ++lane) merged |= bits[lane];
    mayExceed |= static_cast<unsigned>(merged) << first;
  }
  return mayExceed;
}

}  // namespace packed_markers

/*
 * The r2 of one target against single predictors, pairs and triples of the
 * SNPs of a CPackedPhasedSnps, with all working planes allocated once: a scan
 * sets the target, then a pair, then tries each third predictor.
 * Preconditions: every SNP index is below snps.SnpCount() and its block is
 * held; the store outlives the scorer.
 */
class CPackedRsqScorer {
 public:
  explicit CPackedRsqScorer(const CPackedPhasedSnps& snps);
  CPackedRsqScorer(const CPackedRsqScorer&) = delete;
  CPackedRsqScorer& operator=(const CPackedRsqScorer&) = delete;

  void SetTarget(std::size_t target);
  // CalculateRS(target, predictor).
  double SingleRsq(std::size_t predictor) const;
  // Builds the planes of pair (m1, m2) for the target set last: its four
  // haplotypes (m1's allele varying slowest), and these and the target's
  // alleles on the samples called at the target and the pair.
  void SetPair(std::size_t m1, std::size_t m2);
  // TwoMarkerRsq(target, m1, m2) of the pair set last when that is above
  // floor, else a value not above floor; with floor 0 always the value.
  // Precondition: floor >= 0.
  double PairRsq(double floor) const;
  // The same for ThreeMarkerRsq(target, m1, m2, m3), (m1, m2) the pair set
  // last.
  double TripleRsq(std::size_t m3, double floor) const;

 private:
  // The largest of floor and the MarkerRsq of the Combinations markers of
  // one predictor set, from the target's counts per marker: markers whose
  // counts cannot exceed floor are passed over, the others are counted over
  // all called samples and labelled. calledWord(w) is word w of the samples
  // called at every predictor, combinationWord(c, w) word w of marker c.
  template <int Combinations, typename CalledWord, typename CombinationWord>
  double BestMarkerRsq(const int* target1Carrying, const int* target2Carrying, int target1Total,
                       int target2Total, CalledWord calledWord, CombinationWord combinationWord,
                       double floor) const;

  const CPackedPhasedSnps& snps_;
  std::size_t planeWords_;
  bool boundsExact_;                        // chromosome counts small enough for the bound test
  const std::uint64_t* target1_ = nullptr;  // target carries allele1
  const std::uint64_t* targetCalled_ = nullptr;
  const std::uint64_t* pairCalled_[2] = {nullptr, nullptr};  // called planes of the pair
  // Target carries allele2 and not allele1.
  std::vector<std::uint64_t> target2_;
  // The pair's planes word by word, PAIR_BLOCK words per plane word (see
  // the PAIR_* offsets), so that one word of all of them sits together.
  std::vector<std::uint64_t> pairBlocks_;
  // Chromosomes in the pair's PAIR_USED and PAIR_USED_COMBINATION planes.
  int pairTarget1Total_ = 0, pairTarget2Total_ = 0;
  int pairTarget1Carrying_[4] = {}, pairTarget2Carrying_[4] = {};
};

// ---------------------------------------------------------------------------
// Definitions of the scorer's counting loops
// ---------------------------------------------------------------------------

TAGREACH_ALWAYS_INLINE void CPackedRsqScorer::SetTarget(std::size_t target) {
  target1_ = snps_.Carries1(target);
  targetCalled_ = snps_.Called(target);
  const std::uint64_t* carries2 = snps_.Carries2(target);
  for (std::size_t w = 0; w < planeWords_; ++w) target2_[w] = carries2[w] & ~target1_[w];
}

TAGREACH_ALWAYS_INLINE double CPackedRsqScorer::SingleRsq(std::size_t predictor) const {
  using packed_markers::Popcount;
  const std::uint64_t* carries1 = snps_.Carries1(predictor);
  const std::uint64_t* carries2 = snps_.Carries2(predictor);
  const std::uint64_t* called = snps_.Called(predictor);
  int c11 = 0, c12 = 0, c21 = 0, c22 = 0;
  for (std::size_t w = 0; w < planeWords_; ++w) {
    const std::uint64_t used = targetCalled_[w] & called[w];
    const std::uint64_t t1 = target1_[w] & used;
    const std::uint64_t t2 = target2_[w] & used;
    const std::uint64_t p1 = carries1[w];
    const std::uint64_t p2 = carries2[w] & ~p1;
    c11 += Popcount(t1 & p1);
    c12 += Popcount(t1 & p2);
    c21 += Popcount(t2 & p1);
    c22 += Popcount(t2 & p2);
  }
  return RsqFromHaplotypeCounts(c11, c12, c21, c22);
}

TAGREACH_ALWAYS_INLINE void CPackedRsqScorer::SetPair(std::size_t m1, std::size_t m2) {
  using namespace packed_markers;
  const std::uint64_t* carries[2][2] = {{snps_.Carries1(m1), snps_.Carries2(m1)},
                                        {snps_.Carries1(m2), snps_.Carries2(m2)}};
  pairCalled_[0] = snps_.Called(m1);
  pairCalled_[1] = snps_.Called(m2);
  pairTarget1Total_ = pairTarget2Total_ = 0;
  for (int c = 0; c < 4; ++c) pairTarget1Carrying_[c] = pairTarget2Carrying_[c] = 0;
  for (std::size_t w = 0; w < planeWords_; ++w) {
    std::uint64_t* block = pairBlocks_.data() + w * PAIR_BLOCK;
    const std::uint64_t used = pairCalled_[0][w] & pairCalled_[1][w] & targetCalled_[w];
    const std::uint64_t used1 = target1_[w] & used;
    const std::uint64_t used2 = target2_[w] & used;
    block[PAIR_USED] = used1;
    block[PAIR_USED + 1] = used2;
    pairTarget1Total_ += Popcount(used1);
    pairTarget2Total_ += Popcount(used2);
    for (int c = 0; c < 4; ++c) {
      const std::uint64_t combination = carries[0][c >> 1][w] & carries[1][c & 1][w];
      block[PAIR_COMBINATION + c] = combination;
      block[PAIR_USED_COMBINATION + c] = combination & used1;
      block[PAIR_USED_COMBINATION + 4 + c] = combination & used2;
      pairTarget1Carrying_[c] += Popcount(combination & used1);
      pairTarget2Carrying_[c] += Popcount(combination & used2);
    }
  }
}

template <int Combinations, typename CalledWord, typename CombinationWord>
TAGREACH_ALWAYS_INLINE double CPackedRsqScorer::BestMarkerRsq(
    const int* target1Carrying, const int* target2Carrying, int target1Total, int target2Total,
    CalledWord calledWord, CombinationWord combinationWord, double floor) const {
  using packed_markers::Popcount;
  // No chromosome in use, or the target shows one allele on them: every
  // marker gives 0.
  if (target1Total == 0 || target2Total == 0) return floor;
  unsigned candidates =
      boundsExact_ ? packed_markers::MarkersThatMayExceed<Combinations>(
                         target1Carrying, target2Carrying, target1Total, target2Total, floor)
                   : (1u << Combinations) - 1;
  double best = floor;
  if (candidates == 0) return best;

  int markerTotal = 0;
  for (std::size_t w = 0; w < planeWords_; ++w) markerTotal += Popcount(calledWord(w));
  // The first called sample: its hap1 is the first code SetAlleles meets.
  std::size_t firstWord = 0;
  while (calledWord(firstWord) == 0) ++firstWord;
  const int firstBit = __builtin_ctzll(calledWord(firstWord));
  while (candidates != 0) {
    const int c = __builtin_ctz(candidates);
    candidates &= candidates - 1;
    int carrying = 0;
    for (std::size_t w = 0; w < planeWords_; ++w)
      carrying += Popcount(combinationWord(c, w) & calledWord(w));
    const bool firstCarries = (combinationWord(c, firstWord) >> firstBit) & 1;
    const double r =
        packed_markers::MarkerRsq(carrying, markerTotal, firstCarries, target1Carrying[c],
                                  target1Total, target2Carrying[c], target2Total);
    if (r > best) best = r;
  }
  return best;
}

TAGREACH_ALWAYS_INLINE double CPackedRsqScorer::PairRsq(double floor) const {
  using namespace packed_markers;
  const std::uint64_t* blocks = pairBlocks_.data();
  const std::uint64_t* calledA = pairCalled_[0];
  const std::uint64_t* calledB = pairCalled_[1];
  return BestMarkerRsq<4>(
      pairTarget1Carrying_, pairTarget2Carrying_, pairTarget1Total_, pairTarget2Total_,
      [calledA, calledB](std::size_t w) { return calledA[w] & calledB[w]; },
      [blocks](int c, std::size_t w) { return blocks[w * PAIR_BLOCK + PAIR_COMBINATION + c]; },
      floor);
}

TAGREACH_ALWAYS_INLINE double CPackedRsqScorer::TripleRsq(std::size_t m3, double floor) const {
  using namespace packed_markers;
  const std::uint64_t* blocks = pairBlocks_.data();
  const std::uint64_t* carries1 = snps_.Carries1(m3);
  const std::uint64_t* carries2 = snps_.Carries2(m3);
  const std::uint64_t* calledC = snps_.Called(m3);
  // When m3 is called wherever the pair's chromosomes are counted and parts
  // them into its two alleles, the pair's totals stand and each allele2
  // count is the pair's count less the allele1 count: half the popcounts.
  bool covered = snps_.Partitioned(m3);
  if (covered) {
    std::uint64_t uncalled = 0;
    for (std::size_t w = 0; w < planeWords_; ++w) {
      const std::uint64_t* block = blocks + w * PAIR_BLOCK;
      uncalled |= (block[PAIR_USED] | block[PAIR_USED + 1]) & ~calledC[w];
    }
    covered = uncalled == 0;
  }
  int target1Total, target2Total;
  int target1Carrying[8] = {}, target2Carrying[8] = {};
  if (covered) {
    for (std::size_t w = 0; w < planeWords_; ++w) {
      const std::uint64_t* block = blocks + w * PAIR_BLOCK;
      for (int c = 0; c < 4; ++c) {
        target1Carrying[2 * c] += Popcount(block[PAIR_USED_COMBINATION + c] & carries1[w]);
        target2Carrying[2 * c] += Popcount(block[PAIR_USED_COMBINATION + 4 + c] & carries1[w]);
      }
    }
    for (int c = 0; c < 4; ++c) {
      target1Carrying[2 * c + 1] = pairTarget1Carrying_[c] - target1Carrying[2 * c];
      target2Carrying[2 * c + 1] = pairTarget2Carrying_[c] - target2Carrying[2 * c];
    }
    target1Total = pairTarget1Total_;
    target2Total = pairTarget2Total_;
  } else {
    target1Total = target2Total = 0;
    for (std::size_t w = 0; w < planeWords_; ++w) {
      const std::uint64_t* block = blocks + w * PAIR_BLOCK;
      const std::uint64_t called = calledC[w];
      const std::uint64_t third[2] = {carries1[w] & called, carries2[w] & called};
      target1Total += Popcount(block[PAIR_USED] & called);
      target2Total += Popcount(block[PAIR_USED + 1] & called);
      for (int c = 0; c < 8; ++c) {
        target1Carrying[c] += Popcount(block[PAIR_USED_COMBINATION + (c >> 1)] & third[c & 1]);
        target2Carrying[c] += Popcount(block[PAIR_USED_COMBINATION + 4 + (c >> 1)] & third[c & 1]);
      }
    }
  }
  const std::uint64_t* calledA = pairCalled_[0];
  const std::uint64_t* calledB = pairCalled_[1];
  return BestMarkerRsq<8>(
      target1Carrying, target2Carrying, target1Total, target2Total,
      [calledA, calledB, calledC](std::size_t w) { return calledA[w] & calledB[w] & calledC[w]; },
      [blocks, carries1, carries2](int c, std::size_t w) {
        return blocks[w * PAIR_BLOCK + PAIR_COMBINATION + (c >> 1)] &
               (c & 1 ? carries2 : carries1)[w];
      },
      floor);
}

// Single calls on a packed store, for checks against the plain functions; a
// scan keeps one CPackedRsqScorer instead. Preconditions (checked): every
// index is below snps.SnpCount().
double PackedCalculateRS(const CPackedPhasedSnps& snps, std::size_t a, std::size_t b);
double PackedTwoMarkerRsq(const CPackedPhasedSnps& snps, std::size_t target, std::size_t m1,
                          std::size_t m2);
double PackedThreeMarkerRsq(const CPackedPhasedSnps& snps, std::size_t target, std::size_t m1,
                            std::size_t m2, std::size_t m3);
