// The allele derivation of genotype SNPs from code counts taken by vector
// kernels; CountAlleles stays the reference and the derivation of every SNP
// with a third code.
#include "SnpData/records/GenotypeAlleles.h"

#include <cstdint>
#include <utility>

#include "SnpData/records/AlleleCount.h"

#ifdef TAGREACH_X86_KERNELS
#include <immintrin.h>
#endif

namespace orvsnp {

namespace {

static_assert(sizeof(CGenotype) == 3, "a genotype is hap1, hap2 and phased, one byte each");

// Codes a and b counted over some genotypes.
struct CodeCounts {
  std::size_t a = 0;
  std::size_t b = 0;
};

/*
 * A kernel: the index of the first of the count genotypes that holds a code
 * other than NUCLEOTIDE_N, a and b (count when none does), with the codes a
 * and b of the genotypes before it added to counts (when a == b, both counts
 * take the same number).
 */
typedef std::size_t (*TallyKernel)(const CGenotype* geno, std::size_t count, char a, char b,
                                   CodeCounts& counts);

TAGREACH_ALWAYS_INLINE bool Counted(char code, char a, char b) {
  return code == NUCLEOTIDE_N || code == a || code == b;
}

// Genotype by genotype, from first on.
TAGREACH_ALWAYS_INLINE std::size_t TallyFrom(const CGenotype* geno, std::size_t first,
                                             std::size_t count, char a, char b,
                                             CodeCounts& counts) {
  for (std::size_t i = first; i < count; ++i) {
    const char hap1 = geno[i].hap1;
    const char hap2 = geno[i].hap2;
    if (!Counted(hap1, a, b) || !Counted(hap2, a, b)) return i;
    counts.a += static_cast<std::size_t>(hap1 == a) + static_cast<std::size_t>(hap2 == a);
    counts.b += static_cast<std::size_t>(hap1 == b) + static_cast<std::size_t>(hap2 == b);
  }
  return count;
}

std::size_t TallyBaseline(const CGenotype* geno, std::size_t count, char a, char b,
                          CodeCounts& counts) {
  return TallyFrom(geno, 0, count, a, b, counts);
}

// The code bytes among the bytes of a run of genotypes that starts at a
// genotype: byte j of the run is a code unless j % 3 == 2 (phased). Bit l
// of word v stands for byte v * width + l.
constexpr std::uint64_t CodeBits(unsigned width, unsigned v) {
  std::uint64_t bits = 0;
  for (unsigned l = 0; l < width; ++l)
    if ((v * width + l) % 3 != 2) bits |= std::uint64_t(1) << l;
  return bits;
}

#ifdef TAGREACH_X86_KERNELS

// 32 genotypes (96 bytes, three vectors) at a time; a run with a code that is
// not counted goes genotype by genotype from its start.
TAGREACH_TARGET_AVX2 std::size_t TallyAvx2(const CGenotype* geno, std::size_t count, char a,
                                           char b, CodeCounts& counts) {
  const std::uint32_t codes[3] = {static_cast<std::uint32_t>(CodeBits(32, 0)),
                                  static_cast<std::uint32_t>(CodeBits(32, 1)),
                                  static_cast<std::uint32_t>(CodeBits(32, 2))};
  const __m256i codeA = _mm256_set1_epi8(a);
  const __m256i codeB = _mm256_set1_epi8(b);
  const __m256i missing = _mm256_set1_epi8(NUCLEOTIDE_N);
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(geno);
  std::size_t i = 0;
  for (; i + 32 <= count; i += 32) {
    std::uint32_t isA[3], isB[3];
    std::uint32_t other = 0;
    for (int v = 0; v < 3; ++v) {
      const __m256i x =
          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + 3 * i + 32 * v));
      isA[v] = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(x, codeA)));
      isB[v] = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(x, codeB)));
      const std::uint32_t isMissing =
          static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(x, missing)));
      other |= ~(isA[v] | isB[v] | isMissing) & codes[v];
    }
    if (other != 0) return TallyFrom(geno, i, count, a, b, counts);
    for (int v = 0; v < 3; ++v) {
      counts.a += static_cast<std::size_t>(__builtin_popcount(isA[v] & codes[v]));
      counts.b += static_cast<std::size_t>(__builtin_popcount(isB[v] & codes[v]));
    }
  }
  return TallyFrom(geno, i, count, a, b, counts);
}

// 64 genotypes (192 bytes, three vectors) at a time, as TallyAvx2.
TAGREACH_TARGET_AVX512 std::size_t TallyAvx512(const CGenotype* geno, std::size_t count, char a,
                                               char b, CodeCounts& counts) {
  const std::uint64_t codes[3] = {CodeBits(64, 0), CodeBits(64, 1), CodeBits(64, 2)};
  const __m512i codeA = _mm512_set1_epi8(a);
  const __m512i codeB = _mm512_set1_epi8(b);
  const __m512i missing = _mm512_set1_epi8(NUCLEOTIDE_N);
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(geno);
  std::size_t i = 0;
  for (; i + 64 <= count; i += 64) {
    std::uint64_t isA[3], isB[3];
    std::uint64_t other = 0;
    for (int v = 0; v < 3; ++v) {
      const __m512i x = _mm512_loadu_si512(bytes + 3 * i + 64 * v);
      isA[v] = _mm512_cmpeq_epi8_mask(x, codeA);
      isB[v] = _mm512_cmpeq_epi8_mask(x, codeB);
      other |= ~(isA[v] | isB[v] | _mm512_cmpeq_epi8_mask(x, missing)) & codes[v];
    }
    if (other != 0) return TallyFrom(geno, i, count, a, b, counts);
    for (int v = 0; v < 3; ++v) {
      counts.a += static_cast<std::size_t>(__builtin_popcountll(isA[v] & codes[v]));
      counts.b += static_cast<std::size_t>(__builtin_popcountll(isB[v] & codes[v]));
    }
  }
  return TallyAvx2(geno + i, count - i, a, b, counts) + i;
}

const KernelTable<TallyKernel> TALLY_KERNELS = {{
    {&TallyBaseline, KernelLevel::Baseline},
    {&TallyAvx2, KernelLevel::Avx2},
    {&TallyAvx512, KernelLevel::Avx512},
}};

#else

const KernelTable<TallyKernel> TALLY_KERNELS = {{
    {&TallyBaseline, KernelLevel::Baseline},
    {&TallyBaseline, KernelLevel::Baseline},
    {&TallyBaseline, KernelLevel::Baseline},
}};

#endif

// The code of a genotype that is neither NUCLEOTIDE_N nor a, hap1 first.
char OtherCode(const CGenotype& genotype, char a) {
  return genotype.hap1 != NUCLEOTIDE_N && genotype.hap1 != a ? genotype.hap1 : genotype.hap2;
}

double CountWith(TallyKernel tally, const std::vector<CGenotype>& geno, char& allele1,
                 char& allele2) {
  const CGenotype* const g = geno.data();
  const std::size_t n = geno.size();
  CodeCounts unused;
  // The genotypes before first hold no code: a is the first code met.
  const std::size_t first = tally(g, n, NUCLEOTIDE_N, NUCLEOTIDE_N, unused);
  if (first == n) return 0;
  const char a = OtherCode(g[first], NUCLEOTIDE_N);
  // Up to second, every code is a; b is the first other code met.
  CodeCounts onlyA;
  const std::size_t second = first + tally(g + first, n - first, a, a, onlyA);
  if (second == n) {
    allele1 = a;
    return 0;
  }
  const char b = OtherCode(g[second], a);
  CodeCounts both;
  const std::size_t third = second + tally(g + second, n - second, a, b, both);
  // A third code fails, as the count says.
  if (third != n) return CountAlleles(geno, NUCLEOTIDE_N, allele1, allele2);
  int count1 = static_cast<int>(onlyA.a + both.a);
  int count2 = static_cast<int>(both.b);
  allele1 = a;
  allele2 = b;
  if (count1 < count2) {
    std::swap(allele1, allele2);
    std::swap(count1, count2);
  }
  return static_cast<double>(count2) / (count1 + count2);
}

// The level of this run's kernel, or the one a test set.
KernelLevel& TallyLevel() {
  static KernelLevel level = ChosenKernelLevel();
  return level;
}

TallyKernel& RunTallyKernel() {
  static TallyKernel tally = TALLY_KERNELS.At(TallyLevel());
  return tally;
}

}  // namespace

double CountGenotypeAlleles(const std::vector<CGenotype>& geno, char& allele1, char& allele2) {
  return CountWith(RunTallyKernel(), geno, allele1, allele2);
}

double CountGenotypeAlleles(const std::vector<CGenotype>& geno, char& allele1, char& allele2,
                            KernelLevel level) {
  Require(CpuRunsLevel(level), "CpuRunsLevel(level)");
  return CountWith(TALLY_KERNELS.At(level), geno, allele1, allele2);
}

const char* AlleleCountKernelName() { return TALLY_KERNELS.ChosenName(); }

KernelLevel SetAlleleCountLevel(KernelLevel level) {
  Require(CpuRunsLevel(level), "CpuRunsLevel(level)");
  const KernelLevel before = TallyLevel();
  RunTallyKernel() = TALLY_KERNELS.At(level);
  TallyLevel() = level;
  return before;
}

}  // namespace orvsnp
