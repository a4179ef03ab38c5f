#include "convert/GenotypeText.h"

#include <cstdint>
#include <cstring>

namespace tagconvert {

namespace {

std::uint8_t AlleleOfIndex(long index) {
  return index == 0 ? ALLELE_REF : index == 1 ? ALLELE_ALT : ALLELE_MISSING;
}

// The end of the current field: the next tab, or `end`.
const char* FieldEnd(const char* p, const char* end) {
  const void* tab = std::memchr(p, '\t', static_cast<std::size_t>(end - p));
  return tab == nullptr ? end : static_cast<const char*>(tab);
}

// The end of the current subfield: the next ':' or tab, or `end`.
const char* SubfieldEnd(const char* p, const char* end) {
  while (p != end && *p != ':' && *p != '\t') ++p;
  return p;
}

}  // namespace

Call ParseGenotypeText(const char* begin, const char* end) {
  int length = 0;
  int present = 0;
  std::uint8_t alleles[2] = {ALLELE_MISSING, ALLELE_MISSING};
  bool secondPhased = false;
  const char* p = begin;
  while (true) {
    // One allele: '.', digits, or (not a GT text) anything else, read as missing.
    long index = -1;
    if (p != end && *p >= '0' && *p <= '9') {
      index = 0;
      while (p != end && *p >= '0' && *p <= '9') {
        if (index < 1000000) index = index * 10 + (*p - '0');
        ++p;
      }
    }
    while (p != end && *p != '/' && *p != '|') ++p;
    if (index >= 0) ++present;
    if (length < 2) alleles[length] = index >= 0 ? AlleleOfIndex(index) : std::uint8_t{ALLELE_MISSING};
    ++length;
    if (p == end) break;
    if (length == 1) secondPhased = *p == '|';
    ++p;
  }
  if (present == 0) return NO_CALL;
  if (length != 2) return NO_CALL | NOT_DIPLOID_MARK;
  if (alleles[0] == ALLELE_MISSING && alleles[1] == ALLELE_MISSING) return NO_CALL;
  return MakeCall(alleles[0], alleles[1], !secondPhased);
}

void DecodeGenotypeColumns(const char* begin, const char* end, int gtIndex,
                           std::size_t sampleCount, Call* byColumn) {
  // The calls of "a|b" and "a/b" with a, b in 0, 1, by (a, b, separator is '/').
  static const Call SIMPLE[2][2][2] = {
      {{MakeCall(0, 0, false), MakeCall(0, 0, true)}, {MakeCall(0, 1, false), MakeCall(0, 1, true)}},
      {{MakeCall(1, 0, false), MakeCall(1, 0, true)}, {MakeCall(1, 1, false), MakeCall(1, 1, true)}}};
  const char* p = begin;
  std::size_t column = 0;
  for (; column < sampleCount && p < end; ++column) {
    const char* gt = p;
    for (int skip = 0; skip < gtIndex && gt != end && *gt != '\t'; ++skip) {
      gt = SubfieldEnd(gt, end);
      if (gt != end && *gt == ':') ++gt;
    }
    // The common case: one digit 0 or 1, '|' or '/', one digit 0 or 1, then
    // the end of the subfield.
    if (end - gt >= 3) {
      const unsigned a = static_cast<unsigned char>(gt[0]) - '0';
      const unsigned b = static_cast<unsigned char>(gt[2]) - '0';
      const char separator = gt[1];
      const char* after = gt + 3;
      if (a <= 1 && b <= 1 && (separator == '|' || separator == '/') &&
          (after == end || *after == '\t' || *after == ':')) {
        byColumn[column] = SIMPLE[a][b][separator == '/'];
        p = after == end || *after == '\t' ? after : FieldEnd(after, end);
        if (p != end) ++p;
        continue;
      }
    }
    const char* gtEnd = gt;
    if (gt == end || *gt == '\t')
      byColumn[column] = NO_CALL;  // fewer subfields than FORMAT: GT is missing
    else {
      gtEnd = SubfieldEnd(gt, end);
      byColumn[column] = ParseGenotypeText(gt, gtEnd);
    }
    p = FieldEnd(gtEnd, end);
    if (p != end) ++p;
  }
  for (; column < sampleCount; ++column) byColumn[column] = NO_CALL;
}

}  // namespace tagconvert
