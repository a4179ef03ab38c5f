// Line ends of the text inputs: a line feed, a carriage return followed by a
// line feed, and a carriage return alone each end a line; a last line
// without a line end counts as a line. The counts also refuse NUL bytes, so
// that a file that is not text fails at once, before anything is sized by
// its line count.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "SnpData/bytes/InputBytes.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace orvsnp {
namespace fast {

// Carriage returns in [begin, end) that no line feed follows; the byte after
// end, up to fileEnd, is looked at too.
inline std::size_t LoneCarriageReturns(const char* begin, const char* end, const char* fileEnd) {
  std::size_t count = 0;
  for (const char* p = begin; p < end; ++p) {
    p = static_cast<const char*>(std::memchr(p, '\r', static_cast<std::size_t>(end - p)));
    if (p == nullptr) break;
    if (p + 1 == fileEnd || p[1] != '\n') ++count;
  }
  return count;
}

// The number of bytes c in [begin, end). With SSE2 (every x86-64 CPU) 16
// bytes at a time, the matches summed in byte lanes for up to 255 steps and
// then added up; std::count would widen every match to a 64-bit sum.
inline std::size_t CountByte(const char* begin, const char* end, char c) {
  std::size_t count = 0;
  const char* p = begin;
#if defined(__SSE2__)
  const __m128i wanted = _mm_set1_epi8(c);
  const __m128i zero = _mm_setzero_si128();
  const std::size_t STEPS = 255;
  while (end - p >= 16) {
    const std::size_t steps = std::min<std::size_t>(STEPS, static_cast<std::size_t>(end - p) / 16);
    __m128i lanes = _mm_setzero_si128();
    for (std::size_t i = 0; i < steps; ++i, p += 16) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      // A match is -1 in its lane.
      lanes = _mm_sub_epi8(lanes, _mm_cmpeq_epi8(bytes, wanted));
    }
    const __m128i sums = _mm_sad_epu8(lanes, zero);
    count += static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) +
             static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
  }
#endif
  return count + static_cast<std::size_t>(std::count(p, end, c));
}

// What one pass over a stretch of a file finds.
struct CLineEndCount {
  std::size_t lineFeeds = 0;
  std::size_t loneCarriageReturns = 0;
  const char* firstNul = nullptr;
};

// Counts the line ends of [begin, end), looking for NUL bytes on the way, in
// blocks that stay in the cache between the three looks at them. The count
// stops at the first NUL byte.
inline CLineEndCount CountLineEnds(const char* begin, const char* end, const char* fileEnd) {
  const std::size_t BLOCK = std::size_t(64) << 10;
  CLineEndCount count;
  for (const char* p = begin; p < end;) {
    const std::size_t length = std::min<std::size_t>(BLOCK, static_cast<std::size_t>(end - p));
    const char* next = p + length;
    count.lineFeeds += CountByte(p, next, '\n');
    if (std::memchr(p, '\r', length) != nullptr)
      count.loneCarriageReturns += LoneCarriageReturns(p, next, fileEnd);
    const void* nul = std::memchr(p, 0, length);
    if (nul != nullptr) {
      count.firstNul = static_cast<const char*>(nul);
      return count;
    }
    p = next;
  }
  return count;
}

// Whether the bytes end with a line that has no line end of its own.
inline bool EndsWithinLine(const char* begin, const char* end) {
  return begin != end && end[-1] != '\n' && end[-1] != '\r';
}

// Number of lines of a whole file, giving its mapped pages back as it goes;
// a NUL byte fails, naming its line.
inline std::size_t CountLines(const input::CFileBytes& file) {
  const std::size_t STEP = std::size_t(16) << 20;
  std::size_t lineCount = 0;
  for (const char* p = file.Begin(); p < file.End();) {
    const char* next = file.End() - p > static_cast<std::ptrdiff_t>(STEP) ? p + STEP : file.End();
    const CLineEndCount count = CountLineEnds(p, next, file.End());
    if (count.firstNul != nullptr) file.FailNulAt(count.firstNul);
    lineCount += count.lineFeeds + count.loneCarriageReturns;
    file.ReleaseBefore(next);
    p = next;
  }
  if (EndsWithinLine(file.Begin(), file.End())) ++lineCount;
  file.Rewind();
  return lineCount;
}

}  // namespace fast
}  // namespace orvsnp
