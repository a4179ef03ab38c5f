// The multi-marker run: reading one phased panel,
// dropping rare SNPs, sorting by position and scanning for predictors.
#include <algorithm>
#include <cstddef>
#include <iostream>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

#include "SnpData/SnpData.h"
#include "tagreach/TagReach.h"

namespace {

const char* const UNKNOWN_FORMAT = "Error in reading format from par file";
const char* const BROAD_FORMAT = "Broad";
const char* const OXFORD_FORMAT = "Oxford";

// Moves the records at the positions of keep to the front of haplo, in
// their order, and drops the rest: a genome-wide panel is never held twice.
// Precondition (checked): keep ascends, without repeats, within haplo.
void KeepRecords(const std::vector<int>& keep, std::vector<orvsnp::HaplotypeData>& haplo) {
  for (std::size_t k = 0; k < keep.size(); ++k) {
    orvsnp::Require(keep[k] >= 0 && static_cast<std::size_t>(keep[k]) >= k &&
                        static_cast<std::size_t>(keep[k]) < haplo.size() &&
                        (k == 0 || keep[k - 1] < keep[k]),
                    "keep ascends within haplo");
    const std::size_t from = static_cast<std::size_t>(keep[k]);
    if (from != k) haplo[k] = std::move(haplo[from]);
  }
  haplo.erase(haplo.begin() + static_cast<std::ptrdiff_t>(keep.size()), haplo.end());
}

// Sorts haplo stably by CHaploLess. The order is found on a list of
// indices and then applied by moving each record once along its cycle, so
// that no second list of records is held.
void SortByPosition(std::vector<orvsnp::HaplotypeData>& haplo) {
  std::vector<std::size_t> order(haplo.size());
  std::iota(order.begin(), order.end(), std::size_t(0));
  const orvsnp::CHaploLess less;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return less(haplo[a], haplo[b]); });
  // Position p takes the record now at order[p]; a placed position gets
  // order[p] == p.
  for (std::size_t start = 0; start < order.size(); ++start) {
    if (order[start] == start) continue;
    orvsnp::HaplotypeData first = std::move(haplo[start]);
    std::size_t p = start;
    while (order[p] != start) {
      const std::size_t source = order[p];
      haplo[p] = std::move(haplo[source]);
      order[p] = p;
      p = source;
    }
    haplo[p] = std::move(first);
    order[p] = p;
  }
}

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

  KeepRecords(keep, panel.haplo);
  SortByPosition(panel.haplo);

  if (options.verbose) std::cout << "  Computing r2" << std::endl;
  const orvsnp::CActivity activity("scanning for predictors");
  ProcessPanels(panel, options);
}
