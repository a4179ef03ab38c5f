// The counts file of the pairwise run and the pooling of such files.
//
// `tagreach --counts PARFILE` runs the pairwise batch run of PARFILE and also
// writes ResultFileBase.counts.txt: the integer bin counts behind its
// distribution files, so that runs over parts of a genome can be pooled into
// the distribution one run over all their pairs writes, exactly. The
// distribution files themselves hold shares rounded to 4 decimals and the
// result lists r2 rounded to 4 decimals, which cannot tell on which side of
// a bin edge a value lies. Beside the counts the file holds what tells
// whether counts may be pooled: the run's settings, and per pair and
// chromosome the positions its reference SNPs span and the reference
// panel's samples.
//
// Format 2 (tab-separated text, one record per line):
//   line 1   "tagreach-counts\t2\tbins\t<nBins>\twindow\t<window>\tmaf1\t<maf1>"
//            "\tmaf2\t<maf2>\tskipself\t<0|1>\tfreepass\t<0|1>": the run's
//            settings, numbers in the shortest fixed-point form that reads
//            back to the same double; "*" for each (bins excepted) in a pool of counts
//            whose settings are unknown (format 1 files, result lists)
//   line 2   the column names:
//            "record\tpair\tchrom\tfirst_pos\tlast_pos\tsamples\tn\tabove_0.5"
//            "\tabove_0.8\tabove_0.9\tsum_r2" then "\tbin_0" ... "\tbin_<nBins-1>"
//   then     per pair, in pair order: one "chrom" record per sequence name of
//            its reference SNPs (in the order they first appear), then one
//            "pair" record (chrom, first_pos and last_pos "*") summing them;
//            last one "total" record (every name column "*") summing every
//            pair.
// Columns: first_pos and last_pos the lowest and highest position of the
// record's reference SNPs ("*" where unknown); samples the fingerprint of
// the reference panel's samples, "<count>:<hash>" with hash the 64-bit
// FNV-1a hash (offset basis 14695981039346656037, prime 1099511628211) of
// "familyID\tindividualID\n" of every sample record in file order, as 16
// lowercase hexadecimal digits ("*" where unknown); n the number of
// reference SNPs (every record of the result list); above_t the number whose
// best r2 is greater than t; sum_r2 the sum of their best r2 in list order,
// in the shortest form that reads back to the same double; bin_i the number
// in bin i of the distribution table, the bin whose lower edge i * (1 /
// nBins) is the highest one below the value (a best r2 of 0 lies in no bin
// but counts in n).
//
// Format 1, the earlier layout, has only "tagreach-counts\t1\tbins\t<nBins>"
// on line 1 and no first_pos, last_pos or samples column; it is still read,
// with everything it lacks unknown.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "SnpData/SnpData.h"
#include "SnpData/output/DistributionFile.h"

namespace orvsnp {

// The fingerprint of a panel's samples, as the samples column holds it,
// from the sample key of every sample record in file order (nullptr: a
// record repeating an earlier record's IDs).
std::string SampleFingerprint(const std::vector<const SampleKey*>& keys);

// A setting as line 1 writes it: the shortest fixed-point form that reads
// back to the same double (100000, not 1e+05).
std::string SettingText(double value);

// The name of the counts file of a run: ResultFileBase + ".counts.txt".
std::string CountsFileName(const std::string& resultFileBase);

// Counts of one group of reference SNPs.
struct CBinCounts {
  long long n = 0;
  long long above5 = 0, above8 = 0, above9 = 0;
  double sumR2 = 0;
  std::vector<long long> bins;

  explicit CBinCounts(int nBins = 0) : bins(static_cast<size_t>(nBins), 0) {}
  // Adds other's counts; false, leaving this unchanged, when a count would
  // exceed the largest long long.
  [[nodiscard]] bool Add(const CBinCounts& other);
  bool operator==(const CBinCounts& other) const;
};

// The settings of the run that made counts.
struct CCountsSettings {
  bool known = false;  // false: a format 1 file, a result list
  double window = 0, maf1 = 0, maf2 = 0;
  bool skipself = false, freepass = false;
};

// The counts of one pair on one chromosome.
struct CChromCounts {
  std::string pair;
  std::string chrom;
  bool hasRange = false;  // first and last position known
  long long firstPos = 0, lastPos = 0;
  std::string samples;  // the fingerprint; empty when unknown
  CBinCounts counts;
};

// Counts of the pairs of one run (or of several pooled inputs), by pair and
// chromosome in the order they were met.
struct CCountsTable {
  int nBins = 0;
  int format = 2;  // the layout read: 1 lacks settings, positions and samples
  CCountsSettings settings;
  std::vector<CChromCounts> rows;
};

// The counts of the results of a pairwise run; samples (empty, or one
// fingerprint per pair) fills the samples column.
CCountsTable CountResults(const std::vector<std::vector<CSnpPair> >& results,
                          const std::vector<std::string>& vname, int nBins,
                          const std::vector<std::string>& samples = {});

// Writes the counts file of the pairwise run with these options and the
// fingerprints of its pairs' reference samples (one per pair, or none);
// fails naming the file when it cannot be written.
void WriteCountsFile(const std::vector<std::vector<CSnpPair> >& results,
                     const std::vector<std::string>& vname, const opt2& options,
                     int nBins, const std::vector<std::string>& samples);
// Writes a counts table to path (WriteCountsTable) or hands its text to
// put(const std::string&) in pieces of whole lines (FormatCountsTable);
// fails when a sum overflows.
void WriteCountsTable(const CCountsTable& table, const std::string& path);
template <class Put>
void FormatCountsTable(const CCountsTable& table, Put put);

// The total record of a table, as its counts file writes it (with "\n").
std::string TotalRecordText(const CCountsTable& table);

// True when the text starts as a counts file does.
bool LooksLikeCountsFile(const std::string& text);

// Reads a counts file; fails with the file name and line on anything that
// does not follow the format, including "pair" and "total" records that are
// not the sums of the records before them and counts that no run can give.
CCountsTable ParseCountsFile(const std::string& text, const std::string& path);

// ---------------------------------------------------------------------------
// Pieces of the format, for FormatCountsTable
// ---------------------------------------------------------------------------

enum class CountsRecord { Chrom, Pair, Total };
// The text of one record (with "\n"): a chrom record of row, the pair record
// of row's pair and samples, or a total record.
std::string CountsRecordText(CountsRecord kind, const CChromCounts& row);
// The first two lines of a counts file.
std::string CountsHeaderText(const CCountsTable& table);
// Rows in, and the sum of, one pair record: rows grouped while the pair name
// and the samples stay the same.
struct CPairGroup {
  size_t begin, end;
  CChromCounts sum;
};
std::vector<CPairGroup> PairGroups(const CCountsTable& table);
[[noreturn]] void FailOverflow(const std::string& what);

template <class Put>
void FormatCountsTable(const CCountsTable& table, Put put) {
  const size_t pieceBytes = 1 << 20;
  std::string text = CountsHeaderText(table);
  CChromCounts total;
  total.counts = CBinCounts(table.nBins);
  for (const CPairGroup& group : PairGroups(table)) {
    for (size_t row = group.begin; row < group.end; ++row)
      if (table.rows[row].chrom != "*") text += CountsRecordText(CountsRecord::Chrom, table.rows[row]);
    text += CountsRecordText(CountsRecord::Pair, group.sum);
    if (!total.counts.Add(group.sum.counts)) FailOverflow("the total of the counts");
    if (text.size() >= pieceBytes) {
      put(text);
      text.clear();
    }
  }
  text += CountsRecordText(CountsRecord::Total, total);
  put(text);
}

}  // namespace orvsnp
