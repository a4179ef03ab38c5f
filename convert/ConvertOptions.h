// The command line of tagreach-convert: which VCF/BCF file, which part of it
// and which panels to write.
#pragma once

#include <string>

namespace tagconvert {

struct ConvertOptions {
  std::string input;           // VCF, bgzipped VCF or BCF file
  std::string outPrefix;       // every output file name starts with it
  std::string region;          // CHR, CHR:FROM or CHR:FROM-TO; empty: the whole file
  std::string sampleList;      // samples to keep, in output order; empty: all, in file order
  std::string snpList;         // SNP names to keep; empty: all
  std::string famFile;         // PLINK .fam file with the pedigree columns
  std::string trioList;        // lines "child father mother"
  std::string targetList;      // Broad target flag 1 only for these SNPs
  std::string predictorList;   // Broad predictor flag 1 only for these SNPs
  bool writeLinkage = false;
  bool writeBroad = false;
  bool writeOxford = false;
  bool help = false;
};

// What ParseConvertArgs found: run, show the usage text, or stop with the
// message in `error` (already worded for the user).
struct ParsedCommandLine {
  ConvertOptions options;
  std::string error;
};

// Reads argv. Without any of --linkage, --broad and --oxford all three panels
// are written.
ParsedCommandLine ParseConvertArgs(int argc, char** argv);

// The usage text, ending with a line break.
std::string ConvertUsage();

}  // namespace tagconvert
