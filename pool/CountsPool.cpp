// Pooling of counts files and result lists into one distribution and a
// summary table.
#include "pool/CountsPool.h"

#include <climits>
#include <cstdlib>
#include <sstream>

#include "SnpData/RunSupport.h"

namespace {

const char* const UNKNOWN_CHROM = ".";
// The r2 taken for a tag written as 0.0000: above 0, below any other edge.
const double TINY_TAG_RSQ = 0.00001;

// A best r2 as a result list writes it: fixed, 4 decimals, 0 to 1.
bool ParseListRsq(const std::string& text, double& value, int& tenThousandths) {
  if (text.size() != 6 || text[1] != '.' || (text[0] != '0' && text[0] != '1')) return false;
  int scaled = text[0] - '0';
  for (size_t i = 2; i < 6; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    scaled = scaled * 10 + (text[i] - '0');
  }
  if (scaled > 10000) return false;
  value = std::strtod(text.c_str(), nullptr);
  tenThousandths = scaled;
  return true;
}

void AddShares(orvsnp::CReportWriter& out, const CBinCounts& counts) {
  out.Char('\t').Integer(counts.n);
  const double values[] = {static_cast<double>(counts.above5), static_cast<double>(counts.above8),
                           static_cast<double>(counts.above9), counts.sumR2};
  for (double value : values) {
    out.Char('\t');
    if (counts.n == 0)
      out.Text("NA");
    else
      out.Fixed(value / static_cast<double>(counts.n), 4);
  }
  out.Char('\n');
}

// Sums rows by a key, in the order the keys first appear.
template <class KeyOf>
std::vector<std::pair<std::string, CBinCounts> > SumBy(const CCountsTable& table, KeyOf key) {
  std::vector<std::pair<std::string, CBinCounts> > sums;
  for (const CChromCounts& row : table.rows) {
    const std::string name = key(row);
    size_t at = 0;
    while (at < sums.size() && sums[at].first != name) ++at;
    if (at == sums.size()) sums.emplace_back(name, CBinCounts(table.nBins));
    sums[at].second.Add(row.counts);
  }
  return sums;
}

}  // namespace

CCountsTable ListCounts(const std::string& text, const std::string& path,
                        const std::string& pairName, int nBins, long long& onEdge) {
  // The counts of records that carry only what the list holds.
  std::vector<orvsnp::CSnpPair> records;
  std::istringstream in(text);
  std::string line;
  size_t lineNumber = 0;
  onEdge = 0;
  while (std::getline(in, line)) {
    ++lineNumber;
    std::vector<std::string> fields;
    std::istringstream cells(line);
    std::string cell;
    while (std::getline(cells, cell, '\t')) fields.push_back(cell);
    if (!line.empty() && line.back() == '\t') fields.push_back("");
    double rsq = 0;
    int scaled = 0;
    if (fields.size() != 5 || fields[0].empty() || !ParseListRsq(fields[4], rsq, scaled))
      orvsnp::FailAt(path, lineNumber,
             "not a result-list line (five tab-separated columns ending in an r2 such as 0.8123)");
    const bool tagged = fields[3] != "-1";
    if (tagged && scaled > 0 && scaled < 10000 && 10000 % nBins == 0 &&
        scaled % (10000 / nBins) == 0)
      ++onEdge;
    // A tag is kept only for an r2 above 0, so a tag written as 0.0000 had
    // an r2 below 0.00005, in the first bin.
    if (tagged && scaled == 0) rsq = TINY_TAG_RSQ;
    records.emplace_back(fields[0], fields[2], UNKNOWN_CHROM, "", 0.0, 0.0, rsq);
  }
  return orvsnp::CountResults({records}, {pairName}, nBins);
}

void PoolCounts(CCountsTable& pooled, const CCountsTable& part, const std::string& partPath) {
  if (pooled.rows.empty() && pooled.nBins == 0) pooled.nBins = part.nBins;
  if (part.nBins != pooled.nBins)
    throw orvsnp::CFailure(partPath + ": " + std::to_string(part.nBins) +
                           " bins, while the files before it have " +
                           std::to_string(pooled.nBins));
  pooled.rows.insert(pooled.rows.end(), part.rows.begin(), part.rows.end());
}

CBinCounts TotalCounts(const CCountsTable& table) {
  CBinCounts total(table.nBins);
  for (const CChromCounts& row : table.rows) total.Add(row.counts);
  return total;
}

void WritePooledDistribution(const CCountsTable& table, const std::string& path) {
  const CBinCounts total = TotalCounts(table);
  if (total.n > INT_MAX)
    throw orvsnp::CFailure(path + ": more than " + std::to_string(INT_MAX) +
                           " reference SNPs, which the distribution cannot count");
  orvsnp::vPairDouble distribution = orvsnp::DistributionEdges(table.nBins);
  for (size_t i = 0; i < distribution.size(); ++i)
    distribution[i].second = static_cast<double>(total.bins[i]);
  orvsnp::CReportFile out(path);
  orvsnp::PrintECDF(distribution, out.Stream(), static_cast<int>(total.n));
  out.Close();
}

void WriteSummary(const CCountsTable& table, const std::string& path) {
  orvsnp::CReportWriter out(path);
  out.Text("level\tname\tref_snps\tshare_above_0.5\tshare_above_0.8\tshare_above_0.9\t"
           "mean_best_r2\n");
  for (const auto& pair : SumBy(table, [](const CChromCounts& row) { return row.pair; })) {
    out.Text("pair\t").Text(pair.first);
    AddShares(out, pair.second);
  }
  CCountsTable withSnps;
  withSnps.nBins = table.nBins;
  for (const CChromCounts& row : table.rows)
    if (row.counts.n > 0) withSnps.rows.push_back(row);
  for (const auto& chrom : SumBy(withSnps, [](const CChromCounts& row) { return row.chrom; })) {
    out.Text("chrom\t").Text(chrom.first);
    AddShares(out, chrom.second);
  }
  out.Text("total\t*");
  AddShares(out, TotalCounts(table));
  out.Close();
}
