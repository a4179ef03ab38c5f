// Fast token reading for the panel readers: a read-only view of a whole file
// and a cursor that reads the plain items of the readers' token rules
// straight from memory. Plain means: items made of printable ASCII bytes and
// separated by the six blanks of the classic locale, unsigned integers
// written as decimal digits alone, decimal numbers of digits, an optional
// point and an optional exponent. For anything else (a sign, a NUL or other
// control byte, a byte above 0x7E, a number followed by letters, a number out
// of range, ...) the cursor answers "not plain" and the reader leaves the
// whole file to its stream reading, which is the reference for every such
// case.
#pragma once

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include "SnpData/bytes/InputBytes.h"
#include "SnpData/bytes/LineEnds.h"
#include "SnpData/bytes/SpacedDigits.h"

namespace orvsnp {
namespace fast {

// What one byte is to the token reading.
enum class ByteKind : unsigned char { kOther, kBlank, kToken, kDigit };

struct ByteKindTable {
  ByteKind kind[256];
  constexpr ByteKindTable() : kind() {
    for (int c = 0; c < 256; ++c) {
      if (c == ' ' || (c >= '\t' && c <= '\r'))
        kind[c] = ByteKind::kBlank;
      else if (c >= '0' && c <= '9')
        kind[c] = ByteKind::kDigit;
      else if (c > ' ' && c < 0x7F)
        kind[c] = ByteKind::kToken;
      else
        kind[c] = ByteKind::kOther;
    }
  }
};

inline constexpr ByteKindTable BYTE_KINDS{};

inline ByteKind KindOf(unsigned char c) { return BYTE_KINDS.kind[c]; }
inline bool IsBlank(unsigned char c) { return KindOf(c) == ByteKind::kBlank; }
inline bool IsDigit(unsigned char c) { return static_cast<unsigned char>(c - '0') < 10; }
// Digits and the other printable bytes: what a plain item is made of.
inline bool IsItemByte(unsigned char c) { return KindOf(c) >= ByteKind::kToken; }

// The bytes of a whole input file (see InputBytes.h).
using CFileView = input::CFileBytes;

// The readers store into one vector per SNP, indexed by sample, while the
// files hold one sample after the other. Storing each code straight into its
// SNP's vector touches a new cache line for every code once the SNPs
// outnumber what the cache holds, so the readers gather the codes of a block
// of samples in rows, one row of rowBytes per sample, and then write them out
// SNP by SNP. This is the number of samples per block: as many as fit
// BLOCK_BYTES (a block that stays in a core's cache is written out fastest),
// but enough for each SNP's run of entries (of entryBytes each) to fill a
// cache line, and at most MAX_BLOCK_SAMPLES.
const std::size_t BLOCK_BYTES = std::size_t(384) << 10;
const std::size_t CACHE_LINE_BYTES = 64;
const std::size_t MAX_BLOCK_SAMPLES = 64;

inline std::size_t BlockSampleCount(std::size_t rowBytes, std::size_t entryBytes) {
  const std::size_t lineFilling = (CACHE_LINE_BYTES + entryBytes - 1) / entryBytes;
  const std::size_t fitting = rowBytes == 0 ? MAX_BLOCK_SAMPLES : BLOCK_BYTES / rowBytes;
  return std::max(lineFilling, std::min(MAX_BLOCK_SAMPLES, fitting));
}

/*
 * One block of rows (see BlockSampleCount) and its writing out: a row per
 * sample of the two alleles of every column (a SNP's entries), written into
 * consecutive entries of the columns, from entry firstEntry on. In a row,
 * column k's first allele is at byte k * columnStride and its second
 * secondOffset bytes after it: the genotype rows of a .ped line hold the two
 * codes of a SNP side by side (stride 2, offset 1), the haplotype rows of a
 * sample one chromosome after the other (stride 1, offset the column count).
 * Alleles recodedFrom are written as recodedTo (no recoding when the two are
 * equal). Entry is a type with members hap1 and hap2.
 */
template <typename Entry>
class CAlleleRowBlock {
 public:
  CAlleleRowBlock(const std::vector<Entry*>& columns, std::size_t firstEntry,
                  std::size_t blockRows, std::size_t columnStride, std::size_t secondOffset,
                  char recodedFrom, char recodedTo)
      : columns_(columns),
        recordCount_(columns.size()),
        rowBytes_(2 * columns.size()),
        blockRows_(blockRows),
        columnStride_(columnStride),
        secondOffset_(secondOffset),
        rows_(blockRows_ * rowBytes_),
        recodedFrom_(recodedFrom),
        recodedTo_(recodedTo),
        firstEntry_(firstEntry) {}

  // The row of the next sample.
  char* NextRow() { return rows_.data() + rowCount_ * rowBytes_; }
  std::size_t RowBytes() const { return rowBytes_; }
  std::size_t RecordCount() const { return recordCount_; }

  // Ends the next sample's row; a full block is written out, and then true.
  bool RowDone() {
    if (++rowCount_ < blockRows_) return false;
    Write(false);
    return true;
  }

  // Writes out the rows gathered. With firstHalfRow (for rows of one
  // chromosome after the other), the next row holds a sample of which only
  // the first chromosome was read: its hap1 entries are written, its hap2
  // entries are left as they are.
  void Write(bool firstHalfRow = false) {
    // Locals, since the stores into the entries may alias any member.
    const std::size_t recordCount = recordCount_;
    const std::size_t rowBytes = rowBytes_;
    const std::size_t rowCount = rowCount_;
    const std::size_t firstEntry = firstEntry_;
    const std::size_t columnStride = columnStride_;
    const std::size_t secondOffset = secondOffset_;
    char* const rows = rows_.data();
    Entry* const* const columns = columns_.data();
    const char from = recodedFrom_;
    const char to = recodedTo_;
    if (from != to) {
      const std::size_t usedBytes = rowCount * rowBytes + (firstHalfRow ? recordCount : 0);
      for (std::size_t i = 0; i < usedBytes; ++i) rows[i] = rows[i] == from ? to : rows[i];
    }
    for (std::size_t k = 0; k < recordCount; ++k) {
      Entry* const entry = columns[k] + firstEntry;
      const char* alleles = rows + k * columnStride;
      for (std::size_t r = 0; r < rowCount; ++r, alleles += rowBytes) {
        entry[r].hap1 = alleles[0];
        entry[r].hap2 = alleles[secondOffset];
      }
      if (firstHalfRow) entry[rowCount].hap1 = alleles[0];
    }
    firstEntry_ += rowCount;
    rowCount_ = 0;
  }

 private:
  const std::vector<Entry*>& columns_;
  const std::size_t recordCount_;
  const std::size_t rowBytes_;
  const std::size_t blockRows_;
  const std::size_t columnStride_;
  const std::size_t secondOffset_;
  std::vector<char> rows_;
  const char recodedFrom_;
  const char recodedTo_;
  std::size_t firstEntry_;
  std::size_t rowCount_ = 0;
};

// Outcome of reading one item.
enum class Scan { kRead, kEnd, kNotPlain };

// Reads plain items from a byte range. Every item is first preceded by
// skipping blanks; kEnd means the range ended before the item began.
class CPlainCursor {
 public:
  CPlainCursor(const char* begin, const char* end)
      : p_(reinterpret_cast<const unsigned char*>(begin)),
        end_(reinterpret_cast<const unsigned char*>(end)) {}

  // A run of item bytes up to a blank or the end of the range.
  Scan Item(const char*& start, std::size_t& length) {
    if (!SkipBlanks()) return Scan::kEnd;
    const unsigned char* first = p_;
    while (p_ != end_ && IsItemByte(*p_)) ++p_;
    if (p_ == first || !AtItemEnd()) return Scan::kNotPlain;
    start = reinterpret_cast<const char*>(first);
    length = static_cast<std::size_t>(p_ - first);
    return Scan::kRead;
  }

  Scan Item(std::string& item) {
    const char* start = nullptr;
    std::size_t length = 0;
    const Scan scan = Item(start, length);
    if (scan == Scan::kRead) item.assign(start, length);
    return scan;
  }

  // The next non-blank byte, as character extraction reads it.
  Scan Char(char& c) {
    if (!SkipBlanks()) return Scan::kEnd;
    if (!IsItemByte(*p_)) return Scan::kNotPlain;
    c = static_cast<char>(*p_++);
    return Scan::kRead;
  }

  // A run of decimal digits, ended by a blank or the end of the range, whose
  // value is at most kLimit. Leading zeros are plain.
  template <std::uint64_t kLimit>
  Scan Unsigned(std::uint64_t& value) {
    // Most codes of a .ped file are one blank and one digit.
    if (end_ - p_ >= 3 && IsBlank(p_[0]) && IsDigit(p_[1]) && IsBlank(p_[2]) && kLimit >= 9) {
      value = p_[1] - '0';
      p_ += 2;
      return Scan::kRead;
    }
    if (!SkipBlanks()) return Scan::kEnd;
    if (!IsDigit(*p_)) return Scan::kNotPlain;
    std::uint64_t v = 0;
    do {
      const unsigned digit = *p_ - '0';
      if (v > kLimit / 10 || (v == kLimit / 10 && digit > kLimit % 10)) return Scan::kNotPlain;
      v = v * 10 + digit;
      ++p_;
    } while (p_ != end_ && IsDigit(*p_));
    if (!AtItemEnd()) return Scan::kNotPlain;
    value = v;
    return Scan::kRead;
  }

  // Reads count characters as Char does, into values. Runs of a space and a
  // character are taken four at a time, runs of characters without blanks
  // eight at a time.
  Scan Chars(char* values, std::size_t count) {
    std::size_t n = 0;
    while (n < count) {
      if (count - n >= 4 && end_ - p_ >= 8) {
        const std::uint64_t word = NextEightBytes();
        const std::uint64_t evenBytes = word & EVEN_BYTES;
        const std::uint64_t oddBytes = (word >> 8) & EVEN_BYTES;
        if (evenBytes == SPACE_LANES && ItemLanes(oddBytes)) {
          values[n] = static_cast<char>(oddBytes);
          values[n + 1] = static_cast<char>(oddBytes >> 16);
          values[n + 2] = static_cast<char>(oddBytes >> 32);
          values[n + 3] = static_cast<char>(oddBytes >> 48);
          n += 4;
          p_ += 8;
          continue;
        }
        if (count - n >= 8 && ItemLanes(evenBytes) && ItemLanes(oddBytes)) {
          std::memcpy(values + n, p_, 8);
          n += 8;
          p_ += 8;
          continue;
        }
      }
      const Scan scan = Char(values[n]);
      if (scan != Scan::kRead) return scan;
      ++n;
    }
    return Scan::kRead;
  }

  // Reads up to count values written as a space and a single digit each, the
  // common form of allele codes, while a blank follows each digit; stores
  // the digits' values and returns how many it read (ScanSpacedDigits, in
  // vectors where the CPU has them). What it reads Unsigned would read the
  // same.
  std::size_t SpacedDigits(char* values, std::size_t count) {
    const std::size_t n = ScanSpacedDigits(p_, end_, values, count);
    p_ += 2 * n;
    return n;
  }

  // A decimal number as number extraction into a double reads it, for the
  // items where that is plain: digits with an optional point (at least one
  // digit in all), then optionally 'e' or 'E', an optional sign and digits.
  // Up to 15 digits without point or exponent convert exactly; other forms go
  // through std::from_chars, which rounds correctly as strtod does, and are
  // plain only when the result is a normal number (or a zero written with
  // zero digits), so that overflow and underflow stay with the streams. Items
  // longer than MAX_DECIMAL_LENGTH bytes are not plain.
  Scan Decimal(double& value) {
    const char* start = nullptr;
    std::size_t length = 0;
    const Scan scan = Item(start, length);
    if (scan != Scan::kRead) return scan;
    if (length > MAX_DECIMAL_LENGTH) return Scan::kNotPlain;
    const char* const stop = start + length;
    const char* q = start;
    std::uint64_t integer = 0;
    std::size_t mantissaDigits = 0;
    bool nonZeroDigit = false;
    while (q != stop && IsDigit(*q)) {
      integer = integer * 10 + static_cast<unsigned>(*q - '0');
      nonZeroDigit = nonZeroDigit || *q != '0';
      ++mantissaDigits;
      ++q;
    }
    if (q == stop && mantissaDigits <= MAX_EXACT_INTEGER_DIGITS) {
      value = static_cast<double>(integer);
      return Scan::kRead;
    }
    if (q != stop && *q == '.') {
      ++q;
      while (q != stop && IsDigit(*q)) {
        nonZeroDigit = nonZeroDigit || *q != '0';
        ++mantissaDigits;
        ++q;
      }
    }
    if (mantissaDigits == 0) return Scan::kNotPlain;
    if (q != stop && (*q == 'e' || *q == 'E')) {
      ++q;
      if (q != stop && (*q == '+' || *q == '-')) ++q;
      const char* exponentStart = q;
      while (q != stop && IsDigit(*q)) ++q;
      if (q == exponentStart) return Scan::kNotPlain;
    }
    if (q != stop) return Scan::kNotPlain;
    double converted = 0;
    const std::from_chars_result result =
        std::from_chars(start, stop, converted, std::chars_format::general);
    if (result.ec != std::errc() || result.ptr != stop) return Scan::kNotPlain;
    if (!(std::isnormal(converted) || (converted == 0 && !nonZeroDigit))) return Scan::kNotPlain;
    value = converted;
    return Scan::kRead;
  }

  // Skips the blanks up to the next line feed and the line feed itself;
  // true when the line, or the range, ends with only blanks before it.
  bool SkipLineEnd() {
    while (p_ != end_ && *p_ != '\n' && IsBlank(*p_)) ++p_;
    if (p_ == end_) return true;
    if (*p_ != '\n') return false;
    ++p_;
    return true;
  }

  // Where the next item starts.
  const char* Position() const { return reinterpret_cast<const char*>(p_); }

 private:
  static constexpr std::size_t MAX_DECIMAL_LENGTH = 64;
  // Integers of up to 15 digits are below 2^53 and so exact as doubles.
  static constexpr std::size_t MAX_EXACT_INTEGER_DIGITS = 15;

  // Eight bytes read as four 16-bit lanes, each holding one byte.
  static constexpr std::uint64_t EVEN_BYTES = 0x00FF00FF00FF00FFull;
  static constexpr std::uint64_t SPACE_LANES = 0x0020002000200020ull;
  static constexpr std::uint64_t LANE_ONES = 0x0001000100010001ull;

  // Whether every lane (a value below 0x100) lies in low..high.
  static bool LanesWithin(std::uint64_t lanes, unsigned low, unsigned high) {
    const bool fromLow =
        (((lanes | 0x100 * LANE_ONES) - low * LANE_ONES) & 0x100 * LANE_ONES) == 0x100 * LANE_ONES;
    const bool toHigh = ((lanes + (0x7F - high) * LANE_ONES) & 0x180 * LANE_ONES) == 0;
    return fromLow && toHigh;
  }

  // Whether every lane holds an item byte.
  static bool ItemLanes(std::uint64_t lanes) { return LanesWithin(lanes, 0x21, 0x7E); }

  // The next eight bytes as one number, the first byte lowest, whatever the
  // machine's byte order. Precondition: eight bytes are left.
  std::uint64_t NextEightBytes() const {
    std::uint64_t word = 0;
    for (int i = 7; i >= 0; --i) word = (word << 8) | p_[i];
    return word;
  }

  // Skips blanks; true when a byte follows.
  bool SkipBlanks() {
    while (p_ != end_ && IsBlank(*p_)) ++p_;
    return p_ != end_;
  }

  bool AtItemEnd() const { return p_ == end_ || IsBlank(*p_); }

  const unsigned char* p_;
  const unsigned char* end_;
};

}  // namespace fast
}  // namespace orvsnp
