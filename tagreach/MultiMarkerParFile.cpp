// Reader of the multi-marker parameter file: eleven lines in a fixed order,
// seven keyed values, the format, the result path and the two panel files.
#include <string>

#include "tagreach/ParFileScanner.h"
#include "tagreach/TagReach.h"

bool ReadParFile(const char* path, orvsnp::Hopt& options) {
  CParFileText text(path);
  std::string problem;
  return ReadParFile(text, options, problem);
}

// True when all eleven lines were read and scanned; otherwise problem names
// the first line that is missing or does not scan. Fields before a failing
// line keep their new values; lines after the eleventh are not read.
bool ReadParFile(CParFileText& text, orvsnp::Hopt& options, std::string& problem) {
  CParFileScanner scan(text);
  const bool complete =
      scan.Number("window", options.window) && scan.Number("maf", options.maf) &&
      scan.Flag("verbose", options.verbose) && scan.Flag("OneMarker", options.OneMarker) &&
      scan.Flag("TwoMarker", options.TwoMarker) && scan.Flag("ThreeMarker", options.ThreeMarker) &&
      scan.Flag("TwoPanelCoverage", options.TwoPanelCoverage) &&
      scan.Word("format", "the panel format", options.format) &&
      scan.Word("ResultFileBase", "the result file", options.ResultFileBase) &&
      scan.Word("", "the haplotype file", options.hapsFile) &&
      scan.Word("", "the SNP file", options.infoFile);
  if (!complete) problem = scan.Problem();
  return complete;
}
