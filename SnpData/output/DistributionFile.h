// The distribution files of r2 (.ecdf.txt): the table of bins and its
// writing, shared by the two-panel and pairwise runs and by the pooling of
// counts files.
#pragma once

#include <fstream>
#include <string>

#include "SnpData/SnpData.h"

namespace orvsnp {

// The distribution table of the pairwise run with all counts 0: nBins
// entries (i * (1 / nBins), 0).
vPairDouble DistributionEdges(int nBins);

// Writes a distribution table: the header, then per bin its edge, count / n,
// the running sum of those shares and 1 minus that sum (see
// DistributionFile.cpp).
void PrintECDF(const vPairDouble& table, std::ofstream& file, const int& n);
// The text PrintECDF writes.
std::string ECDFText(const vPairDouble& table, int n);

}  // namespace orvsnp
