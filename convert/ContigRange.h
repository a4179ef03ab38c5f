// A stretch of one contig, as --region and --shard name it, and contig names
// matched with or without a "chr" prefix.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace tagconvert {

constexpr std::int64_t END_OF_CONTIG = std::numeric_limits<std::int64_t>::max();

// Positions from..to of a contig, 1-based and both inclusive.
struct ContigRange {
  std::string contig;
  std::int64_t from = 1;
  std::int64_t to = END_OF_CONTIG;
  bool Contains(std::int64_t pos) const { return pos >= from && pos <= to; }
  // "10", "10:100-" or "10:100-200".
  std::string Text() const;
};

// A position or a bound written as a whole number of at most 12 digits (far
// beyond any genome and safely inside 64 bits). False for anything else.
bool ParsePosition(const std::string& text, std::int64_t& value);

// A --region: CHR (the whole contig), CHR:POS (that position only, as the
// VCF tools read it), CHR:FROM- (to the contig's end) or CHR:FROM-TO with
// FROM <= TO, all 1-based and inclusive. Commas are refused, since the reader
// would take them for a list of regions. False when `text` is none of these.
bool ParseRegion(const std::string& text, ContigRange& range);

// A --shard: CHR (the whole contig), CHR:FROM-TO, the positions FROM <= POS <
// TO (1-based, half-open, so that shards that meet share no position), or
// CHR:FROM- (to the contig's end); FROM >= 1 and TO > FROM. `range` receives
// the shard as inclusive bounds. False when `text` is none of these.
bool ParseShard(const std::string& text, ContigRange& range);

// The name without a leading "chr" (in any case): "chr10" and "10" give "10".
std::string CanonicalContig(const std::string& name);

// The name among `names` that is `wanted`, or else the first that names the
// same contig with or without "chr"; empty when there is none.
std::string MatchContig(const std::string& wanted, const std::vector<std::string>& names);

}  // namespace tagconvert
