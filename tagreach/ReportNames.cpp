// The names of the two-panel run's reports.
#include <string>

#include "tagreach/TagReach.h"

namespace {

// Without -out the reports keep their historical names.
const char* const DEFAULT_PREFIX = "kesh_chr10";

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
