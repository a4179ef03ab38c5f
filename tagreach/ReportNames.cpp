// The names of the two-panel and the pairwise run's reports.
#include <string>
#include <vector>

#include "tagreach/TagReach.h"

namespace {

// Without -out the reports keep their historical names.
const char* const DEFAULT_PREFIX = "kesh_chr10";

// The prefix is joined to the suffixes as it stands, so it may carry a folder: out "res/a" gives
// "res/a_maxr2.txt".
std::string Prefix(const orvsnp::opt& options) {
  return options.out.empty() ? std::string(DEFAULT_PREFIX) : options.out;
}

}  // namespace

std::string TwoPanelPairTableName(const orvsnp::opt& options) {
  return Prefix(options) + "_maxr2.txt";
}

std::string TwoPanelDistributionName(const orvsnp::opt& options) {
  return Prefix(options) + "_maxr2_ecdf.txt";
}

// CheckPairwiseRunFiles tests just the paths listed here, and stops at the first that fails, so
// the order decides which report its message names. With AllPairRsq, pairs A and B give both full
// tables, then A's two reports, B's two and the total: seven paths.
std::vector<std::string> PairwiseReportNames(const std::vector<std::string>& vname,
                                             const orvsnp::opt2& options) {
  std::vector<std::string> reports;
  if (options.AllPairRsq)
    for (const std::string& name : vname)
      reports.push_back(options.ResultFileBase + "." + name + ".full.table.txt");
  for (const std::string& name : vname) {
    reports.push_back(options.ResultFileBase + "." + name + ".lst.txt");
    reports.push_back(options.ECDFFileBase + "." + name + ".ecdf.txt");
  }
  // Added outside the loops, so it is listed even when vname is empty.
  reports.push_back(options.ECDFFileBase + ".total.ecdf.txt");
  if (CountsFileRequested()) reports.push_back(orvsnp::CountsFileName(options.ResultFileBase));
  return reports;
}
