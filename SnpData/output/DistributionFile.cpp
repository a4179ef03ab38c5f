#include "SnpData/output/DistributionFile.h"

#include <iomanip>
#include <string>
#include <utility>

#include "SnpData/output/ReportFile.h"

namespace orvsnp {

vPairDouble DistributionEdges(int nBins) {
  const double binWidth = 1.0 / nBins;
  vPairDouble table;
  for (int i = 0; i < nBins; ++i) table.push_back(std::make_pair(i * binWidth, 0.0));
  return table;
}

// Writes a distribution table: the header, then per bin its edge, count / n,
// the running sum of those shares and 1 minus that sum. With n = 0 the shares
// are 0 / 0 and print as not-a-number. The lines are formatted as the stream
// would format them and written in one piece; the stream is left in the
// format its last cell had (fixed, 4 decimals), as writing the cells to it
// would leave it.
void PrintECDF(const vPairDouble& table, std::ofstream& file, const int& n) {
  const std::string text = ECDFText(table, n);
  if (!table.empty()) file << std::fixed << std::setprecision(4);
  file.write(text.data(), static_cast<std::streamsize>(text.size()));
}

std::string ECDFText(const vPairDouble& table, int n) {
  std::string text = "r^2\tPDF\tCDF\t1-CDF\n";
  double cumulative = 0;
  for (const std::pair<double, double>& entry : table) {
    const double share = entry.second / n;
    cumulative += share;
    AppendFixed(text, entry.first, 2);
    text += '\t';
    AppendFixed(text, share, 4);
    text += '\t';
    AppendFixed(text, cumulative, 4);
    text += '\t';
    AppendFixed(text, 1 - cumulative, 4);
    text += '\n';
  }
  return text;
}

}  // namespace orvsnp
