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

// The call of one GT text [begin, end) ("0|1", "1/0", "./.", ".", "0",
// "0/1/1", "2|0", ...), as htslib reads it: alleles separated by '/' or '|',
// each '.' (missing) or an allele index; index 0 is the reference, 1 the
// alternate, any other missing. No allele present: NO_CALL. Not two alleles:
// NO_CALL | NOT_DIPLOID_MARK. Else the two alleles, unphased unless a '|'
// stands before the second; two missing alleles give NO_CALL.
Call ParseGenotypeText(const char* begin, const char* end);

// Decodes the sample columns of a record: [begin, end) is the text after
// the FORMAT column's tab (without the line end), GT the subfield gtIndex of
// each column. byColumn receives sampleCount calls; columns the record lacks
// are NO_CALL, columns beyond sampleCount are ignored.
void DecodeGenotypeColumns(const char* begin, const char* end, int gtIndex,
                           std::size_t sampleCount, Call* byColumn);

}  // namespace tagconvert
