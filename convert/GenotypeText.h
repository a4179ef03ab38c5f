// The GT values of a VCF text record, decoded straight from its sample
// columns into calls: what htslib's parsing followed by the reading of its GT
// values gives, without the values in between.
#pragma once

#include <cstddef>

#include "convert/SiteCalls.h"

namespace tagconvert {

// Marks a call that is not diploid (haploid or polyploid with an allele
// present); the call itself is NO_CALL.
constexpr Call NOT_DIPLOID_MARK = 32;
// What ParseGenotypeText gives for a text that is no GT value.
constexpr Call INVALID_GENOTYPE = 255;

// The call of one GT text [begin, end) ("0|1", "1/0", "./.", ".", "0",
// "0/1/1", "2|0", ...), as htslib reads it: alleles separated by '/' or '|',
// each '.' (missing) or an allele index; index 0 is the reference, 1 the
// alternate, any other missing. No allele present: NO_CALL. Not two alleles:
// NO_CALL | NOT_DIPLOID_MARK. Else the two alleles, unphased unless a '|'
// stands before the second; two missing alleles give NO_CALL. Anything else
// (an empty text, other characters, an empty allele): INVALID_GENOTYPE.
Call ParseGenotypeText(const char* begin, const char* end);

// Where DecodeGenotypeColumns found a column it cannot read.
struct ColumnFault {
  std::size_t column;  // 0-based sample column
  enum { NONE, NOT_GT, TOO_MANY_SUBFIELDS, MISSING_COLUMNS } kind = NONE;
};

// What the calls of a record say of its site, and the calls written as
// missing, by reason.
struct CallSummary {
  bool missingAllele = false;  // a call lacks an allele
  bool unphasedHet = false;    // a call is heterozygous of unknown phase
  std::size_t noCalls = 0;
  std::size_t halfCalls = 0;
  std::size_t notDiploid = 0;
};

// Decodes the sample columns of a record: [begin, end) is the text after
// the FORMAT column's tab (without the line end), GT the subfield gtIndex of
// formatKeys in each column. byColumn receives sampleCount calls; a column
// without the GT subfield (fewer subfields) is NO_CALL; columns beyond
// sampleCount are ignored. Stops at the first column that is not readable as
// htslib would not read it: a GT text that is no GT value (also an empty
// one), more subfields than FORMAT has keys, fewer columns than samples.
// With a summary, every call is counted in it and stored without its
// not-diploid mark; without one, calls keep the mark.
ColumnFault DecodeGenotypeColumns(const char* begin, const char* end, int gtIndex,
                                  int formatKeys, std::size_t sampleCount, Call* byColumn,
                                  CallSummary* summary = nullptr);

}  // namespace tagconvert
