// A list of SNP sites (--snps, --array): SNP names, positions (CHROM POS, as
// bcftools -R and -T take them) or a BED file, told apart by the file's name
// and content.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "convert/ContigRange.h"

namespace tagconvert {

// How the file is read. Blank lines and lines starting with '#' are skipped
// in every format; fields are separated by blanks or tabs.
//  - BED, when the name ends in .bed or .bed.gz: "CHROM START END ...",
//    0-based and half-open, so a SNP at POS is "CHROM POS-1 POS"; track and
//    browser lines are skipped.
//  - Positions, when the first line holds two or more fields and the second
//    is a whole number: "CHROM POS", or "CHROM FROM TO" (1-based, inclusive)
//    where the third field is a whole number too; further fields are
//    ignored.
//  - Names otherwise: every field is a SNP name (the VCF ID, or CHR:POS where
//    the ID is '.').
// Contigs match with or without "chr". The file may be gzip-compressed.
class CSiteList {
 public:
  enum class Format { NAMES, POSITIONS, BED };

  // Fails with the file and line of a malformed line, and when the file
  // lists no site.
  explicit CSiteList(const std::string& path);

  const std::string& Path() const { return path_; }
  Format ListFormat() const { return format_; }

  // Whether the SNP named `name` at contig:pos is listed.
  bool Lists(const std::string& name, const std::string& contig, std::int64_t pos) const;
  // Notes that a kept SNP had this name and place.
  void MarkFound(const std::string& name, const std::string& contig, std::int64_t pos);

  // Names, or single positions, that no kept SNP had; positions only where
  // they lie in `range` when one is given (positions elsewhere were not
  // looked for). Stretches longer than one position are not counted.
  std::size_t NotFound(const ContigRange* range) const;
  // What NotFound counts: "name"/"names" or "position"/"positions".
  std::string Counted(std::size_t count) const;

 private:
  struct Stretch {
    std::int64_t from;
    std::int64_t to;
  };
  struct ContigSites {
    std::set<std::int64_t> positions;
    std::set<std::int64_t> found;
    std::vector<Stretch> stretches;  // sorted by `from`
    std::vector<std::int64_t> reach;  // reach[i]: the largest `to` of stretches 0..i
  };
  void AddLine(const std::vector<std::string>& fields, int lineNumber);
  const ContigSites* SitesOf(const std::string& contig) const;

  std::string path_;
  Format format_ = Format::NAMES;
  std::set<std::string> names_;
  std::set<std::string> foundNames_;
  std::map<std::string, ContigSites> contigs_;  // by CanonicalContig
  // The contig of the last look-up and its sites (records come by contig).
  mutable std::string lastContig_;
  mutable const ContigSites* lastSites_ = nullptr;
};

}  // namespace tagconvert
