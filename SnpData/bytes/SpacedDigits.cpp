// The kernels of the spaced-digit scan: plain C++, AVX2 and AVX-512, each
// giving the number of codes the plain loop gives.
#include "SnpData/bytes/SpacedDigits.h"

#include <cstdint>

#include "SnpData/bytes/FastTokens.h"
#include "SnpData/SnpData.h"

#ifdef TAGREACH_X86_KERNELS
#include <immintrin.h>
#endif

namespace orvsnp {
namespace fast {

namespace {

typedef std::size_t (*ScanKernel)(const unsigned char* p, const unsigned char* end, char* values,
                                  std::size_t count);

// Code after code: the reference of the kernels and the tail of each.
TAGREACH_ALWAYS_INLINE std::size_t ScanFrom(const unsigned char* p, const unsigned char* end,
                                            char* values, std::size_t n, std::size_t count) {
  for (; n < count && end - (p + 2 * n) >= 3; ++n) {
    const unsigned char* code = p + 2 * n;
    if (code[0] != ' ' || !IsDigit(code[1])) break;
    values[n] = static_cast<char>(code[1] - '0');
  }
  // The last code read must be ended by a blank: a digit before a non-blank
  // starts a longer item.
  while (n > 0 && !IsBlank(p[2 * n])) --n;
  return n;
}

std::size_t ScanBaseline(const unsigned char* p, const unsigned char* end, char* values,
                         std::size_t count) {
  return ScanFrom(p, end, values, 0, count);
}

#ifdef TAGREACH_X86_KERNELS

// Sixteen codes (32 bytes) at a time while all of them are a space and a
// digit and a blank follows the last one, so that every run taken is read
// whole; the first run that is not, and the tail, go code after code.
TAGREACH_TARGET_AVX2 std::size_t ScanAvx2(const unsigned char* p, const unsigned char* end,
                                          char* values, std::size_t count) {
  // A code is one 16-bit lane: the space in its low byte, the digit above.
  const __m256i lowBytes = _mm256_set1_epi16(0x00FF);
  const __m256i spaces = _mm256_set1_epi16(' ');
  const __m256i zeroDigit = _mm256_set1_epi16('0');
  const __m256i nine = _mm256_set1_epi16(9);
  std::size_t n = 0;
  for (; count - n >= 16 && end - (p + 2 * n) > 32 && IsBlank(p[2 * n + 32]); n += 16) {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 2 * n));
    const __m256i digits = _mm256_sub_epi16(_mm256_srli_epi16(x, 8), zeroDigit);
    const __m256i spaced = _mm256_cmpeq_epi16(_mm256_and_si256(x, lowBytes), spaces);
    const __m256i isDigit = _mm256_cmpeq_epi16(_mm256_min_epu16(digits, nine), digits);
    if (_mm256_movemask_epi8(_mm256_and_si256(spaced, isDigit)) != -1) break;
    // Digits 0-7 and 8-15 in the low halves of the two 128-bit lanes.
    const __m256i packed =
        _mm256_permute4x64_epi64(_mm256_packus_epi16(digits, digits), 0x08);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(values + n), _mm256_castsi256_si128(packed));
  }
  return ScanFrom(p, end, values, n, count);
}

// Thirty-two codes (64 bytes) at a time, as ScanAvx2.
TAGREACH_TARGET_AVX512 std::size_t ScanAvx512(const unsigned char* p, const unsigned char* end,
                                              char* values, std::size_t count) {
  const __m512i space = _mm512_set1_epi8(' ');
  const __m512i zeroDigit = _mm512_set1_epi8('0');
  const __m512i nine = _mm512_set1_epi8(9);
  // Code i is bits 2i (the space) and 2i + 1 (the digit) of the masks.
  const std::uint64_t SPACE_BITS = 0x5555555555555555ull;
  std::size_t n = 0;
  for (; count - n >= 32 && end - (p + 2 * n) > 64 && IsBlank(p[2 * n + 64]); n += 32) {
    const __m512i x = _mm512_loadu_si512(p + 2 * n);
    const __m512i digits = _mm512_sub_epi8(x, zeroDigit);
    const std::uint64_t spaced = _mm512_cmpeq_epi8_mask(x, space);
    const std::uint64_t isDigit = _mm512_cmple_epu8_mask(digits, nine);
    if ((spaced & (isDigit >> 1) & SPACE_BITS) != SPACE_BITS) break;
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(values + n),
                        _mm512_maskz_cvtepi16_epi8(~__mmask32(0), _mm512_srli_epi16(digits, 8)));
  }
  return ScanAvx2(p + 2 * n, end, values + n, count - n) + n;
}

const KernelTable<ScanKernel> SCAN_KERNELS = {{
    {&ScanBaseline, KernelLevel::Baseline},
    {&ScanAvx2, KernelLevel::Avx2},
    {&ScanAvx512, KernelLevel::Avx512},
}};

#else

const KernelTable<ScanKernel> SCAN_KERNELS = {{
    {&ScanBaseline, KernelLevel::Baseline},
    {&ScanBaseline, KernelLevel::Baseline},
    {&ScanBaseline, KernelLevel::Baseline},
}};

#endif

// The level of this run's kernel, or the one a test set.
KernelLevel& ScanLevel() {
  static KernelLevel level = ChosenKernelLevel();
  return level;
}

ScanKernel& RunScanKernel() {
  static ScanKernel scan = SCAN_KERNELS.At(ScanLevel());
  return scan;
}

}  // namespace

std::size_t ScanSpacedDigits(const unsigned char* p, const unsigned char* end, char* values,
                             std::size_t count) {
  return RunScanKernel()(p, end, values, count);
}

std::size_t ScanSpacedDigits(const unsigned char* p, const unsigned char* end, char* values,
                             std::size_t count, KernelLevel level) {
  Require(CpuRunsLevel(level), "CpuRunsLevel(level)");
  return SCAN_KERNELS.At(level)(p, end, values, count);
}

const char* CodeScanKernelName() { return SCAN_KERNELS.ChosenName(); }

KernelLevel SetCodeScanLevel(KernelLevel level) {
  Require(CpuRunsLevel(level), "CpuRunsLevel(level)");
  const KernelLevel before = ScanLevel();
  RunScanKernel() = SCAN_KERNELS.At(level);
  ScanLevel() = level;
  return before;
}

}  // namespace fast
}  // namespace orvsnp
