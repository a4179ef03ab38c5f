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
    count.lineFeeds += static_cast<std::size_t>(std::count(p, next, '\n'));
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
