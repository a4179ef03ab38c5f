// The command line of tagreach-convert: which VCF/BCF file, which part of it
// and which panels to write.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "convert/ContigRange.h"

namespace tagconvert {

// A name given with a file on the command line: --population NAME=FILE,
// --array NAME=SITES. The name is empty for the single unnamed --array SITES.
struct NamedFile {
  std::string name;
  std::string path;
};

struct ConvertOptions {
  std::string input;           // VCF, bgzipped VCF or BCF file
  std::string outPrefix;       // every output file name starts with it
  std::string region;          // CHR, CHR:FROM or CHR:FROM-TO; empty: the whole file
  ContigRange regionRange;     // the region, parsed
  std::string shard;           // CHR or CHR:FROM-TO (half-open); empty: no shard
  ContigRange shardRange;      // the shard's reference positions, inclusive bounds
  std::int64_t windowBp = 0;   // shard: array SNPs up to this far outside the shard
  std::string arraySites;      // shard: the array's sites (names, positions or BED)
  std::vector<NamedFile> arrays;       // shard: every --array, in command-line order
  std::vector<NamedFile> populations;  // --population NAME=SAMPLES_FILE, in order
  std::string populationTable;         // --population-table: sample-to-population table
  std::string populationColumn;        // its column: a header name or a 1-based number
  bool writeBed = false;               // linkage panels as PLINK .bed/.bim/.fam
  int threads = 1;                     // decoding threads
  std::string sampleList;      // samples to keep, in output order; empty: all, in file order
  std::string snpList;         // SNPs to keep (names, positions or BED); empty: all
  std::string famFile;         // PLINK .fam file with the pedigree columns
  std::string trioList;        // lines "child father mother"
  std::string targetList;      // Broad target flag 1 only for these SNPs
  std::string predictorList;   // Broad predictor flag 1 only for these SNPs
  bool writeLinkage = false;
  bool writeBroad = false;
  bool writeOxford = false;
  bool help = false;
  // Several panels per shard: populations given or arrays named. Files are
  // PREFIX[.POP].ref.* and PREFIX[.POP].ARRAY.*, listed in PREFIX.panels.tsv.
  bool ManyPanels() const;
  bool version = false;
};

// A population or array name, which becomes part of file names: letters,
// digits, '_', '-' and '.', not starting with '.' or '-', at most 64.
bool IsPanelName(const std::string& name);

// What ParseConvertArgs found: run, show the usage text or the version, or
// stop with the message in `error` (already worded for the user).
struct ParsedCommandLine {
  ConvertOptions options;
  std::string error;
};

// Reads argv. Without any of --linkage, --broad and --oxford all three panels
// are written; with --shard only the linkage panels.
ParsedCommandLine ParseConvertArgs(int argc, char** argv);

// The usage text, ending with a line break.
std::string ConvertUsage();

// "tagreach-convert VERSION", ending with a line break.
std::string ConvertVersion();

}  // namespace tagconvert
