// Bit-plane packing of genotypes over a sample list and the two-SNP tallies
// counted from the planes; TallyPair stays the reference they are tested
// against.
#include "SnpData/ld/PackedGenotypes.h"

#include "SnpData/ld/ReadCalls.h"
#include "SnpData/ld/TallyMessages.h"

#include <algorithm>

#ifdef TAGREACH_X86_KERNELS
#include <immintrin.h>
#endif
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace orvsnp {

namespace {

const std::size_t WORD_BITS = 64;
// A block holds 256 samples: four words of each plane, one plane after the
// other. The last block is padded with 0 bits, so no loop needs a tail.
const std::size_t WORDS_PER_BLOCK = 4;
const std::size_t PLANES_WITHOUT_PHASE = 4;
const std::size_t PLANES_WITH_PHASE = 5;

const char* const SAME_SAMPLE_COUNT_CONDITION = "packed1.SampleCount() == packed2.SampleCount()";
const char* const INDEX1_CONDITION = "index1 < packed1.SnpCount()";
const char* const INDEX2_CONDITION = "index2 < packed2.SnpCount()";
const char* const KERNEL_AVAILABLE_CONDITION = "CpuRunsLevel(level)";
const char* const RUN_CONDITION = "first2 <= packed2.SnpCount() && count <= packed2.SnpCount() - first2";

[[noreturn]] void RaiseHaplotypeLogicError() { throw CFailure(tally::HAPLOTYPE_LOGIC_ERROR); }

// One SNP's blocks as the counting loops read them: the usable plane of
// block 0, the words from one block to the next, and the offset within a
// block of the plane of hap1 == allele2 without the exclusion of allele1 (the
// allele2 plane itself, or the allele1 plane when both labels are equal).
struct SnpBlocks {
  const std::uint64_t* first;
  std::size_t blockWords;
  std::size_t allele2RawWord;
};

// Word offsets of the planes within a block.
const std::size_t USABLE_WORD = 0 * WORDS_PER_BLOCK;
const std::size_t HET_WORD = 1 * WORDS_PER_BLOCK;
const std::size_t ALLELE1_WORD = 2 * WORDS_PER_BLOCK;
const std::size_t ALLELE2_WORD = 3 * WORDS_PER_BLOCK;
const std::size_t PHASED_WORD = 4 * WORDS_PER_BLOCK;

// The sample sets of one word (or block) of samples that the tallies are
// counted from:
//   USABLE       usable at both SNPs;
//   UNRESOLVED   rule 2 without both phased (nDH);
//   H11_SINGLE   samples adding 1 to h11, H11_DOUBLE those adding 2;
//   X_HOM1       rule 3 samples, X_HOM2 rule 4 samples;
//   Y_HOM1_OR_H21_SINGLE, Y_HOM2_OR_H21_DOUBLE
//                two meanings, chosen by Labelled: when every usable listed
//                hap1 of both SNPs is one of its labels, the usable samples
//                homozygous at snp2 with hap1 B1 and B2 (h21 follows from
//                them); otherwise the samples adding 1 and 2 to h21.
enum CountStream {
  USABLE,
  UNRESOLVED,
  H11_SINGLE,
  H11_DOUBLE,
  X_HOM1,
  X_HOM2,
  Y_HOM1_OR_H21_SINGLE,
  Y_HOM2_OR_H21_DOUBLE
};
const int STREAM_COUNT = 8;

// The streams for one word of samples, and the samples that fail. W is a
// 64-bit word or a vector of them.
//
// With Labelled (every usable listed hap1 of both SNPs is one of its labels)
// no sample can fail and rule 5 holds only snp1-heterozygous samples, so h21
// follows from the B1 count; otherwise h21 is counted and failures are
// collected.
template <bool Phase, bool Labelled, class W>
TAGREACH_ALWAYS_INLINE void ClassifyWord(
    const W& ux, const W& hx, const W& ax, const W& bx, const W& brx, const W& px, const W& uy,
    const W& hy, const W& ay, const W& by, const W& bry, const W& py, W (&stream)[STREAM_COUNT],
    W& fail) {
  if (Labelled) {
    // With labelled hap1 at both SNPs the streams take fewer operations.
    // Every plane but usable lies within usable, and the homozygotes of a
    // labelled SNP are its allele1 and allele2 samples, so that (with X and Y
    // for the two SNPs)
    //   rule 3 = allele1X & ~hetX & usableY,  rule 4 = allele2X & ~hetX & usableY,
    //   rule 5 = hetX & ~hetY & usableY;
    // with homY1 = allele1Y & ~hetY (within usableY), the h11 streams are
    //   single = coupling | (hetX ? homY1 : allele1X & hetY),
    //   double = allele1X & ~hetX & homY1,
    // the phased double heterozygotes in coupling (none without phase) being
    // resolved, and no sample fails.
    const W homY1 = ay & ~hy;
    const W homX1 = ax & ~hx;
    stream[USABLE] = ux & uy;
    if (Phase) {
      const W bothPhased = px & py;  // phased implies het
      stream[UNRESOLVED] = hx & hy & ~bothPhased;
      const W coupling = bothPhased & ((ax & ay) | (brx & bry));
      stream[H11_SINGLE] = coupling | (hx & homY1) | (~hx & ax & hy);
    } else {
      stream[UNRESOLVED] = hx & hy;
      stream[H11_SINGLE] = (hx & homY1) | (~hx & ax & hy);
    }
    stream[H11_DOUBLE] = homX1 & homY1;
    stream[X_HOM1] = homX1 & uy;
    stream[X_HOM2] = bx & ~hx & uy;
    stream[Y_HOM1_OR_H21_SINGLE] = homY1 & ux;
    stream[Y_HOM2_OR_H21_DOUBLE] = by & ~hy & ux;
    return;
  }
  const W usable = ux & uy;
  const W doubleHet = hx & hy;  // het implies usable
  const W none = doubleHet ^ doubleHet;  // all bits 0, in the type of W
  W unresolved = doubleHet;
  W coupling = none;
  W repulsion = none;
  if (Phase) {
    const W bothPhased = px & py;
    unresolved = doubleHet & ~bothPhased;
    coupling = bothPhased & ((ax & ay) | (brx & bry));
    repulsion = bothPhased & ~coupling;
  }
  const W homX = usable & ~hx;
  const W rule3 = homX & ax;
  const W rule4 = homX & bx;
  const W rule5 = usable & ~(doubleHet | rule3 | rule4);
  const W homY = usable & ~hy;
  const W homY1 = homY & ay;
  stream[USABLE] = usable;
  stream[UNRESOLVED] = unresolved;
  stream[H11_SINGLE] = coupling | (rule3 & hy) | (rule5 & ay);
  stream[H11_DOUBLE] = rule3 & homY1;
  stream[X_HOM1] = rule3;
  stream[X_HOM2] = rule4;
  if (Labelled) {
    stream[Y_HOM1_OR_H21_SINGLE] = homY1;
    stream[Y_HOM2_OR_H21_DOUBLE] = homY & by;
  } else {
    stream[Y_HOM1_OR_H21_SINGLE] = repulsion | (rule4 & hy) | (rule5 & ay);
    stream[Y_HOM2_OR_H21_DOUBLE] = rule4 & homY1;
    fail = fail | ((rule5 | ((rule3 | rule4) & homY)) & ~(ay | by));
  }
}

// The stream counts summed over all samples: h11 is H11_SINGLE + 2
// H11_DOUBLE, xDifference X_HOM1 - X_HOM2, and yDifferenceOrH21, after the
// two meanings of its streams, Y_HOM1 - Y_HOM2 with Labelled, else h21
// itself (H21_SINGLE + 2 H21_DOUBLE).
struct StreamSums {
  std::int64_t usable = 0;
  std::int64_t unresolved = 0;
  std::int64_t h11 = 0;
  std::int64_t xDifference = 0;
  std::int64_t yDifferenceOrH21 = 0;
  bool failed = false;
};

// The six tallies from the sums over a list of sampleCount entries. A1
// chromosomes are 2 per rule-3 sample, none per rule-4 sample and 1 per other
// resolved sample; with labelled hap1 at both SNPs B1 chromosomes follow the
// same way from snp2's homozygotes. Every usable sample adds 2 chromosomes,
// so h22 is what is left of them.
CPairTallies TalliesFromSums(const StreamSums& sums, std::size_t sampleCount, bool labelled) {
  const int usable = static_cast<int>(sums.usable);
  CPairTallies t;
  t.nDH = static_cast<int>(sums.unresolved);
  t.nN = 2 * (static_cast<int>(sampleCount) - usable);
  t.h11 = static_cast<int>(sums.h11);
  const int resolved = usable - t.nDH;
  t.h12 = resolved + static_cast<int>(sums.xDifference) - t.h11;
  const int yDifferenceOrH21 = static_cast<int>(sums.yDifferenceOrH21);
  t.h21 = labelled ? resolved + yDifferenceOrH21 - t.h11 : yDifferenceOrH21;
  t.h22 = 2 * resolved - t.h11 - t.h12 - t.h21;
  return t;
}

template <bool Phase, bool Labelled>
TAGREACH_ALWAYS_INLINE void CountWords(const SnpBlocks& x, const SnpBlocks& y,
                                                      std::size_t blocks, StreamSums& sums) {
  std::int64_t usable = 0, unresolved = 0, h11 = 0, xDifference = 0, yDifferenceOrH21 = 0;
  std::uint64_t fail = 0;
  const std::uint64_t zero = 0;
  const std::uint64_t* xb = x.first;
  const std::uint64_t* yb = y.first;
  for (std::size_t b = 0; b < blocks; ++b, xb += x.blockWords, yb += y.blockWords) {
    for (std::size_t j = 0; j < WORDS_PER_BLOCK; ++j) {
      std::uint64_t stream[STREAM_COUNT];
      ClassifyWord<Phase, Labelled>(
          xb[USABLE_WORD + j], xb[HET_WORD + j], xb[ALLELE1_WORD + j], xb[ALLELE2_WORD + j],
          xb[x.allele2RawWord + j], Phase ? xb[PHASED_WORD + j] : zero, yb[USABLE_WORD + j],
          yb[HET_WORD + j], yb[ALLELE1_WORD + j], yb[ALLELE2_WORD + j], yb[y.allele2RawWord + j],
          Phase ? yb[PHASED_WORD + j] : zero, stream, fail);
      usable += __builtin_popcountll(stream[USABLE]);
      unresolved += __builtin_popcountll(stream[UNRESOLVED]);
      h11 += __builtin_popcountll(stream[H11_SINGLE]) + 2 * __builtin_popcountll(stream[H11_DOUBLE]);
      xDifference += __builtin_popcountll(stream[X_HOM1]) - __builtin_popcountll(stream[X_HOM2]);
      if (Labelled)
        yDifferenceOrH21 += __builtin_popcountll(stream[Y_HOM1_OR_H21_SINGLE]) -
                            __builtin_popcountll(stream[Y_HOM2_OR_H21_DOUBLE]);
      else
        yDifferenceOrH21 += __builtin_popcountll(stream[Y_HOM1_OR_H21_SINGLE]) +
                            2 * __builtin_popcountll(stream[Y_HOM2_OR_H21_DOUBLE]);
    }
  }
  sums.usable = usable;
  sums.unresolved = unresolved;
  sums.h11 = h11;
  sums.xDifference = xDifference;
  sums.yDifferenceOrH21 = yDifferenceOrH21;
  sums.failed = fail != 0;
}

typedef void (*CountFunction)(const SnpBlocks& x, const SnpBlocks& y, std::size_t blocks,
                              StreamSums& sums);
// The tallies of x against count SNPs of one variant, the first y, each
// stride words after the one before, into out; returns the number tallied
// before the first pair where a sample meets a hap1 of neither label, or
// count.
typedef std::size_t (*RunFunction)(const SnpBlocks& x, const SnpBlocks& y, std::size_t stride,
                                   std::size_t count, std::size_t blocks, std::size_t sampleCount,
                                   CPairTallies* out);
// A level's kernel: its loops for one pair and for a run of pairs, for each
// variant a pair needs, at VariantOf(phase, labelled).
struct LevelLoops {
  CountFunction pair[4];
  RunFunction run[4];
};
typedef const LevelLoops* CountLoops;
std::size_t VariantOf(bool phase, bool labelled) { return 2 * phase + labelled; }

// A run as pair after pair of one variant's loop.
template <CountFunction Count, bool Labelled>
std::size_t RunPairs(const SnpBlocks& x, const SnpBlocks& y, std::size_t stride, std::size_t count,
                     std::size_t blocks, std::size_t sampleCount, CPairTallies* out) {
  SnpBlocks next = y;
  for (std::size_t k = 0; k < count; ++k, next.first += stride) {
    StreamSums sums;
    Count(x, next, blocks, sums);
    if (sums.failed) return k;
    out[k] = TalliesFromSums(sums, sampleCount, Labelled);
  }
  return count;
}

// The loops of both kinds for the four variants of a pair loop template.
template <template <bool, bool> class Loop>
constexpr LevelLoops LoopsOf() {
  return {{&Loop<false, false>::Count, &Loop<false, true>::Count, &Loop<true, false>::Count,
           &Loop<true, true>::Count},
          {&RunPairs<&Loop<false, false>::Count, false>, &RunPairs<&Loop<false, true>::Count, true>,
           &RunPairs<&Loop<true, false>::Count, false>, &RunPairs<&Loop<true, true>::Count, true>}};
}

template <bool Phase, bool Labelled>
struct BaselineLoop {
  static void Count(const SnpBlocks& x, const SnpBlocks& y, std::size_t blocks, StreamSums& sums) {
    CountWords<Phase, Labelled>(x, y, blocks, sums);
  }
};
const LevelLoops BASELINE_LOOPS = LoopsOf<BaselineLoop>();

#ifdef TAGREACH_X86_KERNELS

// The AVX2 loop counts bits byte by byte with a 16-entry table of nibble
// counts. Each of its five sums takes at most 16 per byte and block (a
// difference a - b is summed as a + popcount(~b), which is 8 more per byte
// and so 256 more per block), so bytes are widened to 64-bit lanes every
// MAX_BLOCKS_PER_FLUSH blocks, before they can pass 255.
const std::size_t MAX_BLOCKS_PER_FLUSH = 15;
const std::int64_t COMPLEMENT_BIAS_PER_BLOCK = 256;

TAGREACH_TARGET_AVX2 TAGREACH_ALWAYS_INLINE __m256i ByteCounts(__m256i v, __m256i table, __m256i lowNibbles) {
  const __m256i low = _mm256_and_si256(v, lowNibbles);
  const __m256i high = _mm256_and_si256(_mm256_srli_epi16(v, 4), lowNibbles);
  return _mm256_add_epi8(_mm256_shuffle_epi8(table, low), _mm256_shuffle_epi8(table, high));
}

// Byte counts of ~v.
TAGREACH_TARGET_AVX2 TAGREACH_ALWAYS_INLINE __m256i ComplementByteCounts(
    __m256i v, __m256i table, __m256i lowNibbles) {
  const __m256i low = _mm256_andnot_si256(v, lowNibbles);
  const __m256i high = _mm256_andnot_si256(_mm256_srli_epi16(v, 4), lowNibbles);
  return _mm256_add_epi8(_mm256_shuffle_epi8(table, low), _mm256_shuffle_epi8(table, high));
}

TAGREACH_TARGET_AVX2 TAGREACH_ALWAYS_INLINE std::int64_t LaneSum(__m256i v) {
  return _mm256_extract_epi64(v, 0) + _mm256_extract_epi64(v, 1) + _mm256_extract_epi64(v, 2) +
         _mm256_extract_epi64(v, 3);
}

// The streams of one block of 256 samples in one register each.
template <bool Phase, bool Labelled>
TAGREACH_TARGET_AVX2 TAGREACH_ALWAYS_INLINE void ClassifyBlock(
    const std::uint64_t* xb, const SnpBlocks& x, const std::uint64_t* yb, const SnpBlocks& y,
    __m256i (&stream)[STREAM_COUNT], __m256i& fail) {
  const __m256i zero = _mm256_setzero_si256();
#define TAGREACH_LOAD(p, offset) _mm256_loadu_si256(reinterpret_cast<const __m256i*>((p) + (offset)))
  const __m256i px = Phase ? TAGREACH_LOAD(xb, PHASED_WORD) : zero;
  const __m256i py = Phase ? TAGREACH_LOAD(yb, PHASED_WORD) : zero;
  ClassifyWord<Phase, Labelled>(
      TAGREACH_LOAD(xb, USABLE_WORD), TAGREACH_LOAD(xb, HET_WORD), TAGREACH_LOAD(xb, ALLELE1_WORD),
      TAGREACH_LOAD(xb, ALLELE2_WORD), TAGREACH_LOAD(xb, x.allele2RawWord), px,
      TAGREACH_LOAD(yb, USABLE_WORD), TAGREACH_LOAD(yb, HET_WORD), TAGREACH_LOAD(yb, ALLELE1_WORD),
      TAGREACH_LOAD(yb, ALLELE2_WORD), TAGREACH_LOAD(yb, y.allele2RawWord), py, stream, fail);
#undef TAGREACH_LOAD
}

template <bool Phase, bool Labelled>
TAGREACH_TARGET_AVX2 void CountAvx2(const SnpBlocks& x, const SnpBlocks& y, std::size_t blocks,
                                   StreamSums& sums) {
  const __m256i table = _mm256_setr_epi8(0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4, 0, 1, 1,
                                         2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4);
  const __m256i lowNibbles = _mm256_set1_epi8(0x0f);
  const __m256i zero = _mm256_setzero_si256();
  __m256i usable = zero, unresolved = zero, h11 = zero, xDifference = zero,
          yDifferenceOrH21 = zero;
  __m256i fail = zero;
  const std::uint64_t* xb = x.first;
  const std::uint64_t* yb = y.first;

  for (std::size_t first = 0; first < blocks; first += MAX_BLOCKS_PER_FLUSH) {
    const std::size_t end = std::min(blocks, first + MAX_BLOCKS_PER_FLUSH);
    __m256i bytes[5] = {zero, zero, zero, zero, zero};
    for (std::size_t b = first; b < end; ++b, xb += x.blockWords, yb += y.blockWords) {
      __m256i stream[STREAM_COUNT];
      ClassifyBlock<Phase, Labelled>(xb, x, yb, y, stream, fail);
      bytes[0] = _mm256_add_epi8(bytes[0], ByteCounts(stream[USABLE], table, lowNibbles));
      bytes[1] = _mm256_add_epi8(bytes[1], ByteCounts(stream[UNRESOLVED], table, lowNibbles));
      const __m256i h11Double = ByteCounts(stream[H11_DOUBLE], table, lowNibbles);
      bytes[2] = _mm256_add_epi8(
          bytes[2], _mm256_add_epi8(ByteCounts(stream[H11_SINGLE], table, lowNibbles),
                                    _mm256_add_epi8(h11Double, h11Double)));
      bytes[3] = _mm256_add_epi8(
          bytes[3], _mm256_add_epi8(ByteCounts(stream[X_HOM1], table, lowNibbles),
                                    ComplementByteCounts(stream[X_HOM2], table, lowNibbles)));
      if (Labelled) {
        const __m256i yHom1 = ByteCounts(stream[Y_HOM1_OR_H21_SINGLE], table, lowNibbles);
        const __m256i yHom2Complement =
            ComplementByteCounts(stream[Y_HOM2_OR_H21_DOUBLE], table, lowNibbles);
        bytes[4] = _mm256_add_epi8(bytes[4], _mm256_add_epi8(yHom1, yHom2Complement));
      } else {
        const __m256i h21Double = ByteCounts(stream[Y_HOM2_OR_H21_DOUBLE], table, lowNibbles);
        const __m256i h21Single = ByteCounts(stream[Y_HOM1_OR_H21_SINGLE], table, lowNibbles);
        bytes[4] = _mm256_add_epi8(bytes[4],
                                   _mm256_add_epi8(h21Single, _mm256_add_epi8(h21Double, h21Double)));
      }
    }
    usable = _mm256_add_epi64(usable, _mm256_sad_epu8(bytes[0], zero));
    unresolved = _mm256_add_epi64(unresolved, _mm256_sad_epu8(bytes[1], zero));
    h11 = _mm256_add_epi64(h11, _mm256_sad_epu8(bytes[2], zero));
    xDifference = _mm256_add_epi64(xDifference, _mm256_sad_epu8(bytes[3], zero));
    yDifferenceOrH21 = _mm256_add_epi64(yDifferenceOrH21, _mm256_sad_epu8(bytes[4], zero));
  }

  const std::int64_t bias = COMPLEMENT_BIAS_PER_BLOCK * static_cast<std::int64_t>(blocks);
  sums.usable = LaneSum(usable);
  sums.unresolved = LaneSum(unresolved);
  sums.h11 = LaneSum(h11);
  sums.xDifference = LaneSum(xDifference) - bias;
  sums.yDifferenceOrH21 = LaneSum(yDifferenceOrH21) - (Labelled ? bias : 0);
  sums.failed = !_mm256_testz_si256(fail, fail);
}

// Truth tables of VPTERNLOGQ's three operands: an expression of them gives
// the immediate of the function it computes.
constexpr int TERN_A = 0xf0;
constexpr int TERN_B = 0xcc;
constexpr int TERN_C = 0xaa;

// The four sums of a, b, c and d over their lanes, and that of e.
TAGREACH_TARGET_AVX512 TAGREACH_ALWAYS_INLINE void LaneSums(__m256i a, __m256i b, __m256i c,
                                                          __m256i d, __m256i e,
                                                          std::int64_t (&four)[4],
                                                          std::int64_t& fifth) {
  // Lanes 0 and 1 of a and b side by side, then of c and d; the halves of
  // both added give the four sums.
  const __m256i ab = _mm256_add_epi64(_mm256_unpacklo_epi64(a, b), _mm256_unpackhi_epi64(a, b));
  const __m256i cd = _mm256_add_epi64(_mm256_unpacklo_epi64(c, d), _mm256_unpackhi_epi64(c, d));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(four),
                      _mm256_add_epi64(_mm256_permute2x128_si256(ab, cd, 0x20),
                                       _mm256_permute2x128_si256(ab, cd, 0x31)));
  const __m128i halves = _mm_add_epi64(_mm256_castsi256_si128(e), _mm256_extracti128_si256(e, 1));
  fifth = _mm_cvtsi128_si64(halves) + _mm_extract_epi64(halves, 1);
}

// The streams of ClassifyWord with labelled hap1, three planes at a time in
// ternary logic.
template <bool Phase>
TAGREACH_TARGET_AVX512 TAGREACH_ALWAYS_INLINE void CountLabelledBlocks(const SnpBlocks& x,
                                                                        const SnpBlocks& y,
                                                                        std::size_t blocks,
                                                                        StreamSums& sums) {
  constexpr int firstOnly = (TERN_A & ~TERN_B & TERN_C) & 0xff;  // a & ~b & c
  constexpr int choice = ((TERN_A & TERN_B) | (~TERN_A & TERN_C)) & 0xff;  // a ? b : c
  constexpr int bothAndNot = (TERN_A & TERN_B & ~TERN_C) & 0xff;  // a & b & ~c
  constexpr int withEither = (TERN_A & (TERN_B | TERN_C)) & 0xff;  // a & (b | c)
  const __m256i zero = _mm256_setzero_si256();
  __m256i usable = zero, unresolved = zero, h11Single = zero, h11Double = zero, xHom1 = zero,
          xHom2 = zero, yHom1 = zero, yHom2 = zero;
  const std::uint64_t* xb = x.first;
  const std::uint64_t* yb = y.first;
  for (std::size_t b = 0; b < blocks; ++b, xb += x.blockWords, yb += y.blockWords) {
#define TAGREACH_LOAD(p, offset) _mm256_loadu_si256(reinterpret_cast<const __m256i*>((p) + (offset)))
    const __m256i ux = TAGREACH_LOAD(xb, USABLE_WORD), hx = TAGREACH_LOAD(xb, HET_WORD);
    const __m256i ax = TAGREACH_LOAD(xb, ALLELE1_WORD), bx = TAGREACH_LOAD(xb, ALLELE2_WORD);
    const __m256i uy = TAGREACH_LOAD(yb, USABLE_WORD), hy = TAGREACH_LOAD(yb, HET_WORD);
    const __m256i ay = TAGREACH_LOAD(yb, ALLELE1_WORD), by = TAGREACH_LOAD(yb, ALLELE2_WORD);
    const __m256i homY1 = _mm256_andnot_si256(hy, ay);
    usable = _mm256_add_epi64(usable, _mm256_popcnt_epi64(_mm256_and_si256(ux, uy)));
    __m256i single = _mm256_ternarylogic_epi64(hx, homY1, _mm256_and_si256(ax, hy), choice);
    if (Phase) {
      const __m256i bothPhased =
          _mm256_and_si256(TAGREACH_LOAD(xb, PHASED_WORD), TAGREACH_LOAD(yb, PHASED_WORD));
      const __m256i rawAllele2 =
          _mm256_and_si256(TAGREACH_LOAD(xb, x.allele2RawWord), TAGREACH_LOAD(yb, y.allele2RawWord));
      unresolved = _mm256_add_epi64(
          unresolved,
          _mm256_popcnt_epi64(_mm256_ternarylogic_epi64(hx, hy, bothPhased, bothAndNot)));
      const __m256i coupling = _mm256_ternarylogic_epi64(bothPhased, _mm256_and_si256(ax, ay),
                                                         rawAllele2, withEither);
      single = _mm256_or_si256(single, coupling);
    } else {
      unresolved = _mm256_add_epi64(unresolved, _mm256_popcnt_epi64(_mm256_and_si256(hx, hy)));
    }
    h11Single = _mm256_add_epi64(h11Single, _mm256_popcnt_epi64(single));
    h11Double = _mm256_add_epi64(
        h11Double, _mm256_popcnt_epi64(_mm256_ternarylogic_epi64(ax, hx, homY1, firstOnly)));
    xHom1 = _mm256_add_epi64(xHom1,
                             _mm256_popcnt_epi64(_mm256_ternarylogic_epi64(ax, hx, uy, firstOnly)));
    xHom2 = _mm256_add_epi64(xHom2,
                             _mm256_popcnt_epi64(_mm256_ternarylogic_epi64(bx, hx, uy, firstOnly)));
    yHom1 = _mm256_add_epi64(yHom1, _mm256_popcnt_epi64(_mm256_and_si256(homY1, ux)));
    yHom2 = _mm256_add_epi64(yHom2,
                             _mm256_popcnt_epi64(_mm256_ternarylogic_epi64(by, hy, ux, firstOnly)));
#undef TAGREACH_LOAD
  }
  std::int64_t four[4];
  LaneSums(usable, unresolved,
           _mm256_add_epi64(h11Single, _mm256_add_epi64(h11Double, h11Double)),
           _mm256_sub_epi64(xHom1, xHom2), _mm256_sub_epi64(yHom1, yHom2), four,
           sums.yDifferenceOrH21);
  sums.usable = four[0];
  sums.unresolved = four[1];
  sums.h11 = four[2];
  sums.xDifference = four[3];
  sums.failed = false;
}

template <bool Phase>
TAGREACH_TARGET_AVX512 void CountLabelledAvx512(const SnpBlocks& x, const SnpBlocks& y,
                                                std::size_t blocks, StreamSums& sums) {
  CountLabelledBlocks<Phase>(x, y, blocks, sums);
}

// The AVX-512 loop: the same streams in 256-bit registers, each counted by
// VPOPCNTQ into 64-bit lanes, one sum per stream (the differences and the
// doubled streams combined once at the end), so that no count can overflow
// and no widening is needed. The five sums leave the lanes together.
template <bool Phase, bool Labelled>
TAGREACH_TARGET_AVX512 void CountAvx512(const SnpBlocks& x, const SnpBlocks& y, std::size_t blocks,
                                       StreamSums& sums) {
  const __m256i zero = _mm256_setzero_si256();
  __m256i count[STREAM_COUNT];
  for (__m256i& c : count) c = zero;
  __m256i fail = zero;
  const std::uint64_t* xb = x.first;
  const std::uint64_t* yb = y.first;
  for (std::size_t b = 0; b < blocks; ++b, xb += x.blockWords, yb += y.blockWords) {
    __m256i stream[STREAM_COUNT];
    ClassifyBlock<Phase, Labelled>(xb, x, yb, y, stream, fail);
    for (int k = 0; k < STREAM_COUNT; ++k)
      count[k] = _mm256_add_epi64(count[k], _mm256_popcnt_epi64(stream[k]));
  }
  const __m256i h11Double = count[H11_DOUBLE];
  const __m256i yOther = count[Y_HOM2_OR_H21_DOUBLE];
  const __m256i h11 = _mm256_add_epi64(count[H11_SINGLE], _mm256_add_epi64(h11Double, h11Double));
  const __m256i xDifference = _mm256_sub_epi64(count[X_HOM1], count[X_HOM2]);
  const __m256i yDifferenceOrH21 =
      Labelled ? _mm256_sub_epi64(count[Y_HOM1_OR_H21_SINGLE], yOther)
               : _mm256_add_epi64(count[Y_HOM1_OR_H21_SINGLE], _mm256_add_epi64(yOther, yOther));
  std::int64_t four[4];
  LaneSums(count[USABLE], count[UNRESOLVED], h11, xDifference, yDifferenceOrH21, four,
           sums.yDifferenceOrH21);
  sums.usable = four[0];
  sums.unresolved = four[1];
  sums.h11 = four[2];
  sums.xDifference = four[3];
  sums.failed = !_mm256_testz_si256(fail, fail);
}

template <bool Phase, bool Labelled>
struct Avx2Loop {
  static void Count(const SnpBlocks& x, const SnpBlocks& y, std::size_t blocks, StreamSums& sums) {
    CountAvx2<Phase, Labelled>(x, y, blocks, sums);
  }
};
const LevelLoops AVX2_LOOPS = LoopsOf<Avx2Loop>();

// The labelled runs, the searches' common case, with the loop inlined pair
// after pair.
template <bool Phase>
TAGREACH_TARGET_AVX512 std::size_t RunLabelledAvx512(const SnpBlocks& x, const SnpBlocks& y,
                                                     std::size_t stride, std::size_t count,
                                                     std::size_t blocks, std::size_t sampleCount,
                                                     CPairTallies* out) {
  SnpBlocks next = y;
  for (std::size_t k = 0; k < count; ++k, next.first += stride) {
    StreamSums sums;
    CountLabelledBlocks<Phase>(x, next, blocks, sums);
    out[k] = TalliesFromSums(sums, sampleCount, true);
  }
  return count;
}

const LevelLoops AVX512_LOOPS = {
    {&CountAvx512<false, false>, &CountLabelledAvx512<false>, &CountAvx512<true, false>,
     &CountLabelledAvx512<true>},
    {&RunPairs<&CountAvx512<false, false>, false>, &RunLabelledAvx512<false>,
     &RunPairs<&CountAvx512<true, false>, false>, &RunLabelledAvx512<true>}};

const KernelTable<CountLoops> COUNT_KERNELS = {{
    {&BASELINE_LOOPS, KernelLevel::Baseline},
    {&AVX2_LOOPS, KernelLevel::Avx2},
    {&AVX512_LOOPS, KernelLevel::Avx512},
}};

#else

const KernelTable<CountLoops> COUNT_KERNELS = {{
    {&BASELINE_LOOPS, KernelLevel::Baseline},
    {&BASELINE_LOOPS, KernelLevel::Baseline},
    {&BASELINE_LOOPS, KernelLevel::Baseline},
}};

#endif  // TAGREACH_X86_KERNELS

// One word of each plane for up to 64 listed samples, and the usable
// samples whose hap1 is neither label.
struct WordPlanes {
  std::uint64_t usable = 0, het = 0, allele1 = 0, allele2 = 0, phased = 0, unlabelled = 0;
};

#if defined(__SSE2__)
// The codes of the word's samples are gathered into byte columns (0 past
// the list: no-calls, which set no bit), then compared 16 at a time, each
// comparison's byte mask giving 16 bits of a plane (SSE2, baseline x86-64).
inline void PackWord(const CSnpData& snp, const unsigned int* positions, std::size_t count, WordPlanes& word) {
  alignas(16) char hap1[WORD_BITS] = {};
  alignas(16) char hap2[WORD_BITS] = {};
  alignas(16) char phased[WORD_BITS] = {};
  for (std::size_t k = 0; k < count; ++k) {
    const CGenotype& g = snp.geno[positions[k]];
    hap1[k] = g.hap1;
    hap2[k] = g.hap2;
    phased[k] = static_cast<char>(g.phased);
  }
  const __m128i zero = _mm_setzero_si128();
  const __m128i label1 = _mm_set1_epi8(snp.allele1);
  const __m128i label2 = _mm_set1_epi8(snp.allele2);
  auto bits = [](__m128i mask, std::size_t part) {
    return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(mask))) << (16 * part);
  };
  for (std::size_t part = 0; part < WORD_BITS / 16; ++part) {
    const __m128i x = _mm_load_si128(reinterpret_cast<const __m128i*>(hap1 + 16 * part));
    const __m128i y = _mm_load_si128(reinterpret_cast<const __m128i*>(hap2 + 16 * part));
    const __m128i p = _mm_load_si128(reinterpret_cast<const __m128i*>(phased + 16 * part));
    const __m128i noCall = _mm_or_si128(_mm_cmpeq_epi8(x, zero), _mm_cmpeq_epi8(y, zero));
    const __m128i usable = _mm_andnot_si128(noCall, _mm_cmpeq_epi8(zero, zero));
    const __m128i het = _mm_andnot_si128(_mm_cmpeq_epi8(x, y), usable);
    const __m128i is1 = _mm_and_si128(usable, _mm_cmpeq_epi8(x, label1));
    const __m128i is2 = _mm_andnot_si128(is1, _mm_and_si128(usable, _mm_cmpeq_epi8(x, label2)));
    word.usable |= bits(usable, part);
    word.het |= bits(het, part);
    word.allele1 |= bits(is1, part);
    word.allele2 |= bits(is2, part);
    word.phased |= bits(_mm_andnot_si128(_mm_cmpeq_epi8(p, zero), het), part);
    word.unlabelled |= bits(_mm_andnot_si128(_mm_or_si128(is1, is2), usable), part);
  }
}
#else
// Bit by bit, without branches: genotypes vary from sample to sample.
inline void PackWord(const CSnpData& snp, const unsigned int* positions, std::size_t count, WordPlanes& word) {
  const char label1 = snp.allele1;
  const char label2 = snp.allele2;
  for (std::size_t i = 0; i < count; ++i) {
    const CGenotype& g = snp.geno[positions[i]];
    const std::uint64_t isUsable = (g.hap1 != NUCLEOTIDE_N) & (g.hap2 != NUCLEOTIDE_N);
    const std::uint64_t isHet = isUsable & (g.hap1 != g.hap2);
    const std::uint64_t is1 = isUsable & (g.hap1 == label1);
    const std::uint64_t is2 = isUsable & (g.hap1 == label2) & (is1 ^ 1);
    const unsigned shift = static_cast<unsigned>(i);
    word.usable |= isUsable << shift;
    word.het |= isHet << shift;
    word.allele1 |= is1 << shift;
    word.allele2 |= is2 << shift;
    word.phased |= (isHet & static_cast<std::uint64_t>(g.phased)) << shift;
    word.unlabelled |= (isUsable & ((is1 | is2) ^ 1)) << shift;
  }
}
#endif

}  // namespace

// Reads the private planes of a store for the counting loops.
struct CPackedPairAccess {
  static SnpBlocks Blocks(const CPackedGenotypes& packed, const CPackedGenotypes::SnpPlanes& snp) {
    SnpBlocks blocks;
    blocks.first = packed.words_.data() + snp.firstWord;
    blocks.blockWords = (snp.hasPhased ? PLANES_WITH_PHASE : PLANES_WITHOUT_PHASE) * WORDS_PER_BLOCK;
    blocks.allele2RawWord = snp.labelsEqual ? ALLELE1_WORD : ALLELE2_WORD;
    return blocks;
  }

  static CPairTallies Tally(const CPackedGenotypes& packed1, std::size_t index1,
                            const CPackedGenotypes& packed2, std::size_t index2,
                            KernelLevel level) {
    Require(packed1.SampleCount() == packed2.SampleCount(), SAME_SAMPLE_COUNT_CONDITION);
    Require(index1 < packed1.SnpCount(), INDEX1_CONDITION);
    Require(index2 < packed2.SnpCount(), INDEX2_CONDITION);
    const CPackedGenotypes::SnpPlanes& snp1 = packed1.snps_[index1];
    const CPackedGenotypes::SnpPlanes& snp2 = packed2.snps_[index2];
    if (snp1.failureText >= 0) throw CFailure(packed1.failureTexts_[snp1.failureText]);
    if (snp2.failureText >= 0) throw CFailure(packed2.failureTexts_[snp2.failureText]);

    CPairTallies tallies;
    if (!Count(COUNT_KERNELS.At(level), packed1, Blocks(packed1, snp1), snp1, packed2, snp2, tallies))
      RaiseHaplotypeLogicError();
    return tallies;
  }

  static std::size_t Run(const CPackedGenotypes& packed1, std::size_t index1,
                         const CPackedGenotypes& packed2, std::size_t first2, std::size_t count,
                         CPairTallies* out, KernelLevel level) {
    Require(packed1.SampleCount() == packed2.SampleCount(), SAME_SAMPLE_COUNT_CONDITION);
    Require(index1 < packed1.SnpCount(), INDEX1_CONDITION);
    Require(first2 <= packed2.SnpCount() && count <= packed2.SnpCount() - first2, RUN_CONDITION);
    const CPackedGenotypes::SnpPlanes& snp1 = packed1.snps_[index1];
    if (snp1.failureText >= 0) return 0;
    const CountLoops loops = COUNT_KERNELS.At(level);
    const SnpBlocks x = Blocks(packed1, snp1);
    const std::size_t blocks = packed1.planeWords_ / WORDS_PER_BLOCK;
    const CPackedGenotypes::SnpPlanes* const snps2 = packed2.snps_.data() + first2;
    // Pieces of the run whose SNPs share a variant and lie one after the
    // other, each in one call of its loop.
    std::size_t k = 0;
    while (k < count) {
      const CPackedGenotypes::SnpPlanes& head = snps2[k];
      if (head.failureText >= 0) return k;
      const SnpBlocks y = Blocks(packed2, head);
      const std::size_t stride = y.blockWords * blocks;
      std::size_t end = k + 1;
      while (end < count && snps2[end].failureText < 0 && snps2[end].hasPhased == head.hasPhased &&
             snps2[end].labelled == head.labelled && snps2[end].labelsEqual == head.labelsEqual &&
             snps2[end].firstWord == snps2[end - 1].firstWord + stride)
        ++end;
      const bool phase = snp1.hasPhased && head.hasPhased;
      const bool labelled = snp1.labelled && head.labelled;
      const std::size_t done = loops->run[VariantOf(phase, labelled)](
          x, y, stride, end - k, blocks, packed1.SampleCount(), out + k);
      if (done < end - k) return k + done;
      k = end;
    }
    return count;
  }

 private:
  // The tallies of a pair of SNPs that are not too short; false when a
  // sample meets a hap1 of neither label.
  static bool Count(CountLoops loops, const CPackedGenotypes& packed1, const SnpBlocks& x,
                    const CPackedGenotypes::SnpPlanes& snp1, const CPackedGenotypes& packed2,
                    const CPackedGenotypes::SnpPlanes& snp2, CPairTallies& tallies) {
    const bool phase = snp1.hasPhased && snp2.hasPhased;
    const bool labelled = snp1.labelled && snp2.labelled;
    StreamSums sums;
    loops->pair[VariantOf(phase, labelled)](x, Blocks(packed2, snp2),
                                            packed1.planeWords_ / WORDS_PER_BLOCK, sums);
    if (sums.failed) return false;
    tallies = TalliesFromSums(sums, packed1.SampleCount(), labelled);
    return true;
  }
};

CPackedGenotypes::CPackedGenotypes(const SampleIndexList& sampleIndex) {
  positions_.reserve(sampleIndex.size());
  for (const auto& entry : sampleIndex) {
    positionsInOrder_ = positionsInOrder_ && entry.first == positions_.size();
    positions_.push_back(entry.first);
    maxPosition_ = std::max(maxPosition_, entry.first);
  }
  const std::size_t blockBits = WORD_BITS * WORDS_PER_BLOCK;
  planeWords_ = (positions_.size() + blockBits - 1) / blockBits * WORDS_PER_BLOCK;
}

void CPackedGenotypes::Reserve(std::size_t snpCount) {
  words_.reserve(snpCount * PLANES_WITH_PHASE * planeWords_);
  snps_.reserve(snpCount);
}

void CPackedGenotypes::Clear() {
  words_.clear();
  snps_.clear();
  failureTexts_.clear();
}

// Packs all five planes block by block, then drops the phased plane of every
// block when no listed genotype is a phased heterozygote.
std::size_t CPackedGenotypes::Add(const CSnpData& snp) {
  if (snp.geno.empty() && snp.calls.recordCount != 0) return AddCalls(snp);
  SnpPlanes planes;
  planes.firstWord = words_.size();
  planes.labelsEqual = snp.allele1 == snp.allele2;
  if (!positions_.empty() && maxPosition_ >= snp.geno.size()) {
    planes.failureText = static_cast<int>(failureTexts_.size());
    failureTexts_.push_back(tally::PositionFailure(snp, maxPosition_));
    snps_.push_back(planes);
    return snps_.size() - 1;
  }

  const std::size_t blocks = planeWords_ / WORDS_PER_BLOCK;
  const std::size_t wideBlock = PLANES_WITH_PHASE * WORDS_PER_BLOCK;
  const std::size_t narrowBlock = PLANES_WITHOUT_PHASE * WORDS_PER_BLOCK;
  words_.resize(planes.firstWord + blocks * wideBlock, 0);
  std::uint64_t* const out = words_.data() + planes.firstWord;

  const std::size_t sampleCount = positions_.size();
  std::uint64_t anyPhased = 0;
  std::uint64_t anyUnlabelled = 0;
  for (std::size_t w = 0; w * WORD_BITS < sampleCount; ++w) {
    WordPlanes word;
    PackWord(snp, positions_.data() + w * WORD_BITS, std::min(WORD_BITS, sampleCount - w * WORD_BITS), word);
    std::uint64_t* const block = out + (w / WORDS_PER_BLOCK) * wideBlock + w % WORDS_PER_BLOCK;
    block[USABLE_WORD] = word.usable;
    block[HET_WORD] = word.het;
    block[ALLELE1_WORD] = word.allele1;
    block[ALLELE2_WORD] = word.allele2;
    block[PHASED_WORD] = word.phased;
    anyPhased |= word.phased;
    anyUnlabelled |= word.unlabelled;
  }

  planes.hasPhased = anyPhased != 0;
  planes.labelled = anyUnlabelled == 0;
  if (!planes.hasPhased) {
    // Blocks move down to their narrow places, first to last.
    for (std::size_t b = 1; b < blocks; ++b)
      std::copy(out + b * wideBlock, out + b * wideBlock + narrowBlock, out + b * narrowBlock);
    words_.resize(planes.firstWord + blocks * narrowBlock);
  }
  snps_.push_back(planes);
  return snps_.size() - 1;
}

// The calls give the planes word by word where the list is the records in
// file order; for any other list the SNP is packed from its genotypes.
std::size_t CPackedGenotypes::AddCalls(const CSnpData& snp) {
  if (!positionsInOrder_ || positions_.size() != snp.calls.recordCount) {
    CSnpData unpacked(snp);
    UnpackCalls(unpacked);
    return Add(unpacked);
  }
  SnpPlanes planes;
  planes.firstWord = words_.size();
  planes.labelsEqual = snp.allele1 == snp.allele2;
  const std::size_t blocks = planeWords_ / WORDS_PER_BLOCK;
  const std::size_t narrowBlock = PLANES_WITHOUT_PHASE * WORDS_PER_BLOCK;
  words_.resize(planes.firstWord + blocks * narrowBlock, 0);
  std::uint64_t* const out = words_.data() + planes.firstWord;
  std::uint64_t anyUnlabelled = 0;
  for (std::size_t w = 0; w * WORD_BITS < positions_.size(); ++w) {
    const CallPlanes word = PlanesOfCalls(snp.calls, w, snp.allele1, snp.allele2);
    std::uint64_t* const block = out + (w / WORDS_PER_BLOCK) * narrowBlock + w % WORDS_PER_BLOCK;
    block[USABLE_WORD] = word.usable;
    block[HET_WORD] = word.het;
    block[ALLELE1_WORD] = word.allele1;
    block[ALLELE2_WORD] = word.allele2;
    anyUnlabelled |= word.unlabelled;
  }
  // Read calls are unphased.
  planes.hasPhased = false;
  planes.labelled = anyUnlabelled == 0;
  snps_.push_back(planes);
  return snps_.size() - 1;
}

CPairTallies TallyPackedPair(const CPackedGenotypes& packed1, std::size_t index1,
                             const CPackedGenotypes& packed2, std::size_t index2) {
  static const KernelLevel chosen = ChosenKernelLevel();
  return CPackedPairAccess::Tally(packed1, index1, packed2, index2, chosen);
}

CPairTallies TallyPackedPair(const CPackedGenotypes& packed1, std::size_t index1,
                             const CPackedGenotypes& packed2, std::size_t index2,
                             KernelLevel level) {
  Require(CpuRunsLevel(level), KERNEL_AVAILABLE_CONDITION);
  return CPackedPairAccess::Tally(packed1, index1, packed2, index2, level);
}

std::size_t TallyPackedRun(const CPackedGenotypes& packed1, std::size_t index1,
                           const CPackedGenotypes& packed2, std::size_t first2, std::size_t count,
                           CPairTallies* out) {
  static const KernelLevel chosen = ChosenKernelLevel();
  return CPackedPairAccess::Run(packed1, index1, packed2, first2, count, out, chosen);
}

std::size_t TallyPackedRun(const CPackedGenotypes& packed1, std::size_t index1,
                           const CPackedGenotypes& packed2, std::size_t first2, std::size_t count,
                           CPairTallies* out, KernelLevel level) {
  Require(CpuRunsLevel(level), KERNEL_AVAILABLE_CONDITION);
  return CPackedPairAccess::Run(packed1, index1, packed2, first2, count, out, level);
}

const char* TallyKernelName() { return COUNT_KERNELS.ChosenName(); }

}  // namespace orvsnp
