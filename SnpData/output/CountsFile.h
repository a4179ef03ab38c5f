// The counts file of the pairwise run and the pooling of such files.
//
// `tagreach --counts PARFILE` runs the pairwise batch run of PARFILE and also
// writes ResultFileBase.counts.txt: the integer bin counts behind its
// distribution files, so that runs over parts of a genome can be pooled into
// the distribution one run over all their pairs writes, exactly. The
// distribution files themselves hold shares rounded to 4 decimals and the
// result lists r2 rounded to 4 decimals, which cannot tell on which side of
// a bin edge a value lies.
//
// Format (tab-separated text, one record per line):
//   line 1   "tagreach-counts\t1\tbins\t<nBins>"
//   line 2   the column names:
//            "record\tpair\tchrom\tn\tabove_0.5\tabove_0.8\tabove_0.9\tsum_r2"
//            then "\tbin_0" ... "\tbin_<nBins-1>"
//   then     per pair, in pair order: one "chrom" record per sequence name of
//            its reference SNPs (in the order they first appear), then one
//            "pair" record (chrom "*") summing them; last one "total" record
//            (pair and chrom "*") summing every pair.
// Columns: n the number of reference SNPs (every record of the result
// list); above_t the number whose best r2 is greater than t; sum_r2 the sum
// of their best r2 in list order, written in the shortest form that reads
// back to the same double; bin_i the number in bin i of the distribution
// table, the bin whose lower edge i * (1 / nBins) is the highest one below
// the value (a best r2 of 0 lies in no bin but counts in n).
#pragma once

#include <string>
#include <vector>

#include "SnpData/SnpData.h"
#include "SnpData/output/DistributionFile.h"

namespace orvsnp {

// The name of the counts file of a run: ResultFileBase + ".counts.txt".
std::string CountsFileName(const std::string& resultFileBase);

// Counts of one group of reference SNPs.
struct CBinCounts {
  long long n = 0;
  long long above5 = 0, above8 = 0, above9 = 0;
  double sumR2 = 0;
  std::vector<long long> bins;

  explicit CBinCounts(int nBins = 0) : bins(static_cast<size_t>(nBins), 0) {}
  void Add(const CBinCounts& other);
  bool operator==(const CBinCounts& other) const;
};

// The counts of one pair on one chromosome.
struct CChromCounts {
  std::string pair;
  std::string chrom;
  CBinCounts counts;
};

// Counts of the pairs of one run (or of several pooled inputs), by pair and
// chromosome in the order they were met.
struct CCountsTable {
  int nBins = 0;
  std::vector<CChromCounts> rows;
};

// The counts of the results of a pairwise run.
CCountsTable CountResults(const std::vector<std::vector<CSnpPair> >& results,
                          const std::vector<std::string>& vname, int nBins);

// Writes the counts file of a run; fails naming the file when it cannot be
// written.
void WriteCountsFile(const std::vector<std::vector<CSnpPair> >& results,
                     const std::vector<std::string>& vname, const std::string& resultFileBase,
                     int nBins);
void WriteCountsTable(const CCountsTable& table, const std::string& path);

// True when the text starts as a counts file does.
bool LooksLikeCountsFile(const std::string& text);

// Reads a counts file; fails with the file name and line on anything that
// does not follow the format, including "pair" and "total" records that are
// not the sums of the records before them.
CCountsTable ParseCountsFile(const std::string& text, const std::string& path);

}  // namespace orvsnp
