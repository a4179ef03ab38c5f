// One kept SNP with the calls of the output samples, as read from the
// VCF/BCF file and before any panel is written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace tagconvert {

// The allele one chromosome carries in a call.
enum : std::uint8_t { ALLELE_REF = 0, ALLELE_ALT = 1, ALLELE_MISSING = 2 };

// A call packs the allele of the first chromosome (bits 0-1), of the second
// (bits 2-3) and whether the order of the two is unknown (bit 4).
using Call = std::uint8_t;

constexpr Call MakeCall(std::uint8_t first, std::uint8_t second, bool unphased) {
  return static_cast<Call>(first | (second << 2) | (unphased ? 16 : 0));
}
constexpr std::uint8_t FirstAllele(Call call) { return call & 3; }
constexpr std::uint8_t SecondAllele(Call call) { return (call >> 2) & 3; }
constexpr bool IsUnphased(Call call) { return (call & 16) != 0; }
constexpr Call NO_CALL = MakeCall(ALLELE_MISSING, ALLELE_MISSING, false);

struct SiteCalls {
  std::string name;    // the record's ID, or CHR:POS where the ID is '.'
  std::int64_t pos = 0;  // 1-based position
  char ref = 'N';      // upper-case A, C, G or T
  char alt = 'N';
  std::vector<Call> calls;  // one per decoded sample (OutputSample::slot)
  bool unphasedHet = false;    // some call is heterozygous with unknown phase
  bool missingAllele = false;  // some call lacks one or both alleles
  bool inShard = true;         // a shard: a reference SNP (always true without a shard)
  bool onArray = false;        // a shard: an array site (of any array)
  std::uint64_t arrays = 0;    // a shard: bit a set for a site of array a
};

// Why records were not kept, and how calls were written.
struct ReadCounts {
  std::size_t records = 0;        // records read (within the region)
  std::size_t multiAllelic = 0;   // more than one alternate allele
  std::size_t notSnp = 0;         // an allele that is not one base of A, C, G, T
  std::size_t noAlt = 0;          // no alternate allele
  std::size_t noGenotypes = 0;    // no GT field
  std::size_t notListed = 0;      // not named in the SNP list
  std::size_t notOnArray = 0;     // a shard: outside it and not an array site
  std::size_t noCalls = 0;        // calls without any allele
  std::size_t halfCalls = 0;      // diploid calls with one allele missing
  std::size_t notDiploid = 0;     // haploid or polyploid calls, written as missing
  std::size_t digitAlleles = 0;   // records with alleles coded 1 to 4, read as A, C, G, T
};

struct SiteTable {
  std::vector<SiteCalls> sites;  // in file order
  std::string chromosome;        // of every kept SNP; empty when none was kept
  ReadCounts counts;
  std::set<std::string> otherContigs;  // contigs of records passed over outside the range
};

}  // namespace tagconvert
