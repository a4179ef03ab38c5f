// The multi-marker run: reading one phased panel,
// dropping rare SNPs, sorting by position and scanning for predictors.
#include <algorithm>
#include <cstddef>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "SnpData/SnpData.h"
#include "tagreach/TagReach.h"

namespace {

const char* const UNKNOWN_FORMAT = "Error in reading format from par file";
const char* const BROAD_FORMAT = "Broad";
const char* const OXFORD_FORMAT = "Oxford";


}  // namespace

// Runs the multi-marker analysis of options (the second argument is not
// used): reads the panel in its format, keeps the SNPs whose minor-allele
// frequency is not below maf, sorts them by position and name and writes the
// predictor table.
void BatchProcess(orvsnp::Hopt& options, const int&) {
  orvsnp::ClaimReports({options.ResultFileBase}, {options.hapsFile, options.infoFile});
  if (options.verbose) {
    std::cout << std::endl;
    std::cout << "  Reading ref SNP panel from" << std::endl;
    std::cout << "    Haps:  " << options.hapsFile << std::endl;
    std::cout << "    Info: " << options.infoFile << std::endl;
  }
  CheckMultiMarkerRunFiles(options);

  orvsnp::CSnpPanel panel;
  {
    orvsnp::CProgress progress("Reading " + options.hapsFile, 0);
    const orvsnp::CActivity activity("reading " + options.hapsFile);
    if (options.format == BROAD_FORMAT)
      panel.BroadRead(options.hapsFile, options.infoFile);
    else if (options.format == OXFORD_FORMAT)
      panel.OxfordRead(options.hapsFile, options.infoFile);
    else
      throw orvsnp::CFailure(UNKNOWN_FORMAT);
  }

  std::vector<int> keep, drop;
  const int droppedCount = panel.highMAF(options.maf, keep, drop);
  if (options.verbose) {
    std::cout << "  Ignoring " << droppedCount << " SNPs with MAF < " << options.maf << "\n";
    std::cout << "  " << keep.size() << " SNPs remain\n";
  }

  panel.KeepRecords(keep);
  panel.SortByPosition();

  if (options.verbose) std::cout << "  Computing r2" << std::endl;
  const orvsnp::CActivity activity("scanning for predictors");
  ProcessPanels(panel, options);
}
