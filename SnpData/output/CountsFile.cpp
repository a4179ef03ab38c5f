// The counts file of the pairwise run: written from a run's results, read
// back for pooling (format in CountsFile.h).
#include "SnpData/output/CountsFile.h"

#include <charconv>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "SnpData/SnpData.h"
#include "SnpData/output/DistributionBins.h"
#include "SnpData/output/ReportFile.h"

namespace orvsnp {

namespace {

const char* const MAGIC = "tagreach-counts";
const int FORMAT_VERSION = 1;
const char* const ANY = "*";

// Thresholds of the above_t columns; a best r2 counts when greater.
const double THRESHOLD5 = 0.5, THRESHOLD8 = 0.8, THRESHOLD9 = 0.9;

void AddRecord(CBinCounts& counts, const vPairDouble& edges, double rsq) {
  ++counts.n;
  if (rsq > THRESHOLD5) ++counts.above5;
  if (rsq > THRESHOLD8) ++counts.above8;
  if (rsq > THRESHOLD9) ++counts.above9;
  counts.sumR2 += rsq;
  const int bin = HighestBinBelow(edges, rsq);
  if (bin >= 0) ++counts.bins[static_cast<size_t>(bin)];
}

std::string Shortest(double value) {
  char text[64];
  const std::to_chars_result written = std::to_chars(text, text + sizeof text, value);
  return std::string(text, written.ptr);
}

void WriteRecord(CReportWriter& out, const char* kind, const std::string& pair,
                 const std::string& chrom, const CBinCounts& counts) {
  out.Text(kind).Char('\t').Text(pair).Char('\t').Text(chrom).Char('\t').Integer(counts.n)
      .Char('\t').Integer(counts.above5).Char('\t').Integer(counts.above8).Char('\t')
      .Integer(counts.above9).Char('\t').Text(Shortest(counts.sumR2));
  for (long long bin : counts.bins) out.Char('\t').Integer(bin);
  out.Char('\n');
}

std::string ColumnNames(int nBins) {
  std::string names = "record\tpair\tchrom\tn\tabove_0.5\tabove_0.8\tabove_0.9\tsum_r2";
  for (int i = 0; i < nBins; ++i) names += "\tbin_" + std::to_string(i);
  return names;
}

std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (;;) {
    const size_t tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) return fields;
    start = tab + 1;
  }
}

bool ParseCount(const std::string& text, long long& value) {
  if (text.empty() || text[0] == '-' || text[0] == '+') return false;
  const char* end = text.data() + text.size();
  const std::from_chars_result read = std::from_chars(text.data(), end, value);
  return read.ec == std::errc() && read.ptr == end;
}

bool ParseSum(const std::string& text, double& value) {
  const char* end = text.data() + text.size();
  const std::from_chars_result read = std::from_chars(text.data(), end, value);
  return !text.empty() && read.ec == std::errc() && read.ptr == end && value >= 0;
}

// The sums of the records of a run must be the very values the run wrote:
// the sum of r2 is summed in the same order, so it is equal too.
void CheckSum(const CBinCounts& expected, const CBinCounts& found, const std::string& path,
              size_t line, const char* kind) {
  if (!(expected == found))
    FailAt(path, line, std::string("the ") + kind +
                           " record is not the sum of the records before it (a damaged file?)");
}

}  // namespace

std::string CountsFileName(const std::string& resultFileBase) {
  return resultFileBase + ".counts.txt";
}

void CBinCounts::Add(const CBinCounts& other) {
  n += other.n;
  above5 += other.above5;
  above8 += other.above8;
  above9 += other.above9;
  sumR2 += other.sumR2;
  if (bins.size() < other.bins.size()) bins.resize(other.bins.size(), 0);
  for (size_t i = 0; i < other.bins.size(); ++i) bins[i] += other.bins[i];
}

bool CBinCounts::operator==(const CBinCounts& other) const {
  return n == other.n && above5 == other.above5 && above8 == other.above8 &&
         above9 == other.above9 && sumR2 == other.sumR2 && bins == other.bins;
}

CCountsTable CountResults(const std::vector<std::vector<CSnpPair> >& results,
                          const std::vector<std::string>& vname, int nBins) {
  const vPairDouble edges = DistributionEdges(nBins);
  CCountsTable table;
  table.nBins = nBins;
  for (size_t k = 0; k < results.size(); ++k) {
    const size_t first = table.rows.size();
    for (const CSnpPair& record : results[k]) {
      size_t row = first;
      while (row < table.rows.size() && table.rows[row].chrom != record.seq1) ++row;
      if (row == table.rows.size()) table.rows.push_back({vname[k], record.seq1, CBinCounts(nBins)});
      AddRecord(table.rows[row].counts, edges, record.r2);
    }
    // A pair without reference SNPs still has its pair record, with n 0.
    if (table.rows.size() == first) table.rows.push_back({vname[k], ANY, CBinCounts(nBins)});
  }
  return table;
}

void WriteCountsTable(const CCountsTable& table, const std::string& path) {
  CReportWriter out(path);
  out.Text(MAGIC).Char('\t').Integer(FORMAT_VERSION).Text("\tbins\t").Integer(table.nBins)
      .Char('\n');
  out.Text(ColumnNames(table.nBins)).Char('\n');
  CBinCounts total(table.nBins);
  for (size_t row = 0; row < table.rows.size();) {
    const std::string& pair = table.rows[row].pair;
    CBinCounts pairCounts(table.nBins);
    for (; row < table.rows.size() && table.rows[row].pair == pair; ++row) {
      if (table.rows[row].chrom != ANY)
        WriteRecord(out, "chrom", pair, table.rows[row].chrom, table.rows[row].counts);
      pairCounts.Add(table.rows[row].counts);
    }
    WriteRecord(out, "pair", pair, ANY, pairCounts);
    total.Add(pairCounts);
  }
  WriteRecord(out, "total", ANY, ANY, total);
  out.Close();
}

void WriteCountsFile(const std::vector<std::vector<CSnpPair> >& results,
                     const std::vector<std::string>& vname, const std::string& resultFileBase,
                     int nBins) {
  WriteCountsTable(CountResults(results, vname, nBins), CountsFileName(resultFileBase));
}

bool LooksLikeCountsFile(const std::string& text) {
  const std::string start = std::string(MAGIC) + "\t";
  return text.compare(0, start.size(), start) == 0;
}

CCountsTable ParseCountsFile(const std::string& text, const std::string& path) {
  std::istringstream in(text);
  std::string line;
  size_t lineNumber = 0;
  CCountsTable table;

  std::getline(in, line);
  ++lineNumber;
  const std::vector<std::string> head = SplitTabs(line);
  long long bins = 0;
  if (head.size() != 4 || head[0] != MAGIC || head[2] != "bins")
    FailAt(path, lineNumber, "not a tagreach counts file (its first line must read \"" +
                                 std::string(MAGIC) + "\\t1\\tbins\\t<bins>\")");
  if (head[1] != std::to_string(FORMAT_VERSION))
    FailAt(path, lineNumber, "counts file format " + head[1] + " is not known (this build reads " +
                                 std::to_string(FORMAT_VERSION) + ")");
  if (!ParseCount(head[3], bins) || bins < 1 || bins > 100000)
    FailAt(path, lineNumber, "the number of bins must be a whole number from 1 to 100000");
  table.nBins = static_cast<int>(bins);

  const size_t columnCount = 8 + static_cast<size_t>(bins);
  if (!std::getline(in, line) || (++lineNumber, line != ColumnNames(table.nBins)))
    FailAt(path, lineNumber, "the second line must hold the column names");

  bool totalSeen = false;
  CBinCounts pairSum(table.nBins), total(table.nBins);
  std::string openPair;
  bool pairOpen = false;
  while (std::getline(in, line)) {
    ++lineNumber;
    if (totalSeen) FailAt(path, lineNumber, "text after the total record");
    const std::vector<std::string> fields = SplitTabs(line);
    if (fields.size() != columnCount)
      FailAt(path, lineNumber, "expected " + std::to_string(columnCount) + " tab-separated columns, found " +
                                   std::to_string(fields.size()));
    CBinCounts counts(table.nBins);
    bool good = ParseCount(fields[3], counts.n) && ParseCount(fields[4], counts.above5) &&
                ParseCount(fields[5], counts.above8) && ParseCount(fields[6], counts.above9) &&
                ParseSum(fields[7], counts.sumR2);
    long long inBins = 0;
    for (size_t i = 0; good && i < counts.bins.size(); ++i) {
      good = ParseCount(fields[8 + i], counts.bins[i]);
      inBins += counts.bins[i];
    }
    if (!good) FailAt(path, lineNumber, "a count is not a whole number (or r2 sum not a number)");
    if (inBins > counts.n || counts.above5 > counts.n || counts.above8 > counts.above5 ||
        counts.above9 > counts.above8 || counts.sumR2 > static_cast<double>(counts.n) * 1.0000001)
      FailAt(path, lineNumber, "counts that no run can give (more SNPs in bins or above a threshold than n)");

    const std::string& kind = fields[0];
    if (kind == "chrom") {
      if (fields[1].empty() || fields[2].empty() || fields[2] == ANY)
        FailAt(path, lineNumber, "a chrom record needs a pair name and a chromosome");
      if (pairOpen && fields[1] != openPair)
        FailAt(path, lineNumber, "pair " + openPair + " has no pair record");
      openPair = fields[1];
      pairOpen = true;
      pairSum.Add(counts);
      table.rows.push_back({fields[1], fields[2], counts});
    } else if (kind == "pair") {
      if (pairOpen && fields[1] != openPair)
        FailAt(path, lineNumber, "pair " + openPair + " has no pair record");
      if (fields[2] != ANY) FailAt(path, lineNumber, "a pair record has chrom *");
      if (!pairOpen) {
        // No chrom record: a pair without reference SNPs.
        CheckSum(CBinCounts(table.nBins), counts, path, lineNumber, "pair");
        table.rows.push_back({fields[1], ANY, counts});
      } else {
        CheckSum(pairSum, counts, path, lineNumber, "pair");
      }
      total.Add(counts);
      pairSum = CBinCounts(table.nBins);
      pairOpen = false;
    } else if (kind == "total") {
      if (pairOpen) FailAt(path, lineNumber, "pair " + openPair + " has no pair record");
      CheckSum(total, counts, path, lineNumber, "total");
      totalSeen = true;
    } else {
      FailAt(path, lineNumber, "unknown record \"" + kind + "\" (chrom, pair or total)");
    }
  }
  if (!totalSeen) FailAt(path, lineNumber, "the file ends before its total record (cut short?)");
  return table;
}

}  // namespace orvsnp
