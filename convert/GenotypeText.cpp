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
    // One allele: '.' or digits.
    if (p != end && *p == '.') {
      ++p;
    } else if (p != end && *p >= '0' && *p <= '9') {
      long index = 0;
      while (p != end && *p >= '0' && *p <= '9') {
        if (index < 1000000) index = index * 10 + (*p - '0');
        ++p;
      }
      ++present;
      if (length < 2) alleles[length] = AlleleOfIndex(index);
    } else {
      return INVALID_GENOTYPE;
    }
    ++length;
    if (p == end) break;
    if (*p != '/' && *p != '|') return INVALID_GENOTYPE;
    if (length == 1) secondPhased = *p == '|';
    ++p;
  }
  if (present == 0) return NO_CALL;
  if (length != 2) return NO_CALL | NOT_DIPLOID_MARK;
  if (alleles[0] == ALLELE_MISSING && alleles[1] == ALLELE_MISSING) return NO_CALL;
  return MakeCall(alleles[0], alleles[1], !secondPhased);
}

ColumnFault DecodeGenotypeColumns(const char* begin, const char* end, int gtIndex, int formatKeys,
                                  std::size_t sampleCount, Call* byColumn) {
  // The calls of "a|b" and "a/b" with a, b in 0, 1, by (a, b, separator is '/').
  static const Call SIMPLE[2][2][2] = {{{MakeCall(0, 0, false), MakeCall(0, 0, true)},
                                        {MakeCall(0, 1, false), MakeCall(0, 1, true)}},
                                       {{MakeCall(1, 0, false), MakeCall(1, 0, true)},
                                        {MakeCall(1, 1, false), MakeCall(1, 1, true)}}};
  const char* p = begin;
  std::size_t column = 0;
  ColumnFault fault;
  for (; column < sampleCount; ++column) {
    if (p == end) {
      fault.column = column;
      fault.kind = ColumnFault::MISSING_COLUMNS;
      return fault;
    }
    // The common case: GT alone, one digit 0 or 1, '|' or '/', one digit 0
    // or 1, then the end of the column.
    if (gtIndex == 0 && end - p >= 3) {
      const unsigned a = static_cast<unsigned char>(p[0]) - '0';
      const unsigned b = static_cast<unsigned char>(p[2]) - '0';
      const char separator = p[1];
      const char* after = p + 3;
      if (a <= 1 && b <= 1 && (separator == '|' || separator == '/') &&
          (after == end || *after == '\t')) {
        byColumn[column] = SIMPLE[a][b][separator == '/'];
        p = after == end ? end : after + 1;
        continue;
      }
    }
    const char* fieldEnd = FieldEnd(p, end);
    // The subfields: at most formatKeys of them, GT the one of gtIndex.
    int subfields = 1;
    for (const char* q = p; q != fieldEnd; ++q) subfields += *q == ':';
    if (subfields > formatKeys) {
      fault.column = column;
      fault.kind = ColumnFault::TOO_MANY_SUBFIELDS;
      return fault;
    }
    const char* gt = p;
    for (int skip = 0; skip < gtIndex && gt != fieldEnd; ++skip) {
      gt = SubfieldEnd(gt, fieldEnd);
      if (gt != fieldEnd) ++gt;
    }
    if (gtIndex >= subfields) {
      byColumn[column] = NO_CALL;  // the column stops before GT
    } else {
      byColumn[column] = ParseGenotypeText(gt, SubfieldEnd(gt, fieldEnd));
      if (byColumn[column] == INVALID_GENOTYPE) {
        fault.column = column;
        fault.kind = ColumnFault::NOT_GT;
        return fault;
      }
    }
    p = fieldEnd == end ? end : fieldEnd + 1;
  }
  return fault;
}

}  // namespace tagconvert
