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

namespace {

// "a|b<TAB>" and "a/b<TAB>" with a, b in 0, 1, by index a + 2b + 4 (for
// '/'): the four bytes and the call.
struct SimpleCalls {
  std::uint32_t bytes[8];
  Call call[8];
  bool unphasedHet[8];
  SimpleCalls() {
    for (unsigned i = 0; i < 8; ++i) {
      const unsigned a = i & 1;
      const unsigned b = (i >> 1) & 1;
      const char text[4] = {static_cast<char>('0' + a), (i & 4) ? '/' : '|',
                            static_cast<char>('0' + b), '\t'};
      std::memcpy(&bytes[i], text, 4);
      call[i] = MakeCall(static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(b), (i & 4) != 0);
      unphasedHet[i] = a != b && (i & 4) != 0;
    }
  }
};
const SimpleCalls SIMPLE;

// Counts a call in the summary and drops its not-diploid mark.
Call Summarize(Call call, CallSummary& summary) {
  const std::uint8_t a = FirstAllele(call);
  const std::uint8_t b = SecondAllele(call);
  if (a == ALLELE_MISSING || b == ALLELE_MISSING) {
    summary.missingAllele = true;
    if (call & NOT_DIPLOID_MARK) {
      ++summary.notDiploid;
      return NO_CALL;
    }
    if (call == NO_CALL)
      ++summary.noCalls;
    else
      ++summary.halfCalls;
  } else if (a != b && IsUnphased(call)) {
    summary.unphasedHet = true;
  }
  return call;
}

}  // namespace

ColumnFault DecodeGenotypeColumns(const char* begin, const char* end, int gtIndex, int formatKeys,
                                  std::size_t sampleCount, Call* byColumn,
                                  CallSummary* summary) {
  const char* p = begin;
  std::size_t column = 0;
  ColumnFault fault;
  bool unphasedHet = false;
  for (; column < sampleCount; ++column) {
    if (p == end) {
      fault.column = column;
      fault.kind = ColumnFault::MISSING_COLUMNS;
      return fault;
    }
    // The common case: GT alone, one digit 0 or 1, '|' or '/', one digit 0
    // or 1, then the tab before the next column.
    if (gtIndex == 0 && end - p >= 4) {
      const unsigned index = (p[0] & 1) | ((p[2] & 1) << 1) | (p[1] == '/' ? 4 : 0);
      std::uint32_t bytes;
      std::memcpy(&bytes, p, 4);
      if (bytes == SIMPLE.bytes[index]) {
        byColumn[column] = SIMPLE.call[index];
        unphasedHet |= SIMPLE.unphasedHet[index];
        p += 4;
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
    Call call = NO_CALL;  // a column that stops before GT
    if (gtIndex < subfields) {
      call = ParseGenotypeText(gt, SubfieldEnd(gt, fieldEnd));
      if (call == INVALID_GENOTYPE) {
        fault.column = column;
        fault.kind = ColumnFault::NOT_GT;
        return fault;
      }
    }
    byColumn[column] = summary != nullptr ? Summarize(call, *summary) : call;
    p = fieldEnd == end ? end : fieldEnd + 1;
  }
  if (summary != nullptr && unphasedHet) summary->unphasedHet = true;
  return fault;
}

}  // namespace tagconvert
