// Pooling of the counts of several pairwise runs (tagreach-pool): the
// distribution one pairwise run over all their pairs would write, and a
// summary table per pair, per chromosome and in total.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "SnpData/RunSupport.h"

using orvsnp::CBinCounts;
using orvsnp::CChromCounts;
using orvsnp::CCountsSettings;
using orvsnp::CCountsTable;

// Counts of a result list (.lst.txt) of a run without counts. The list holds
// each best r2 rounded to 4 decimals and no chromosome (chrom "."): a value
// written on a bin edge (0.0100 to 0.9900) may have come from either side of
// it, so onEdge receives the number of such values; every other value falls
// in the bin its exact value fell in. Fails naming the file and line on a
// line that is not a result-list line, and on a reference SNP (name and
// position) listed twice: a full table or a two-panel pair table has the
// same columns but a line per pair of SNPs.
CCountsTable ListCounts(const std::string& text, const std::string& path,
                        const std::string& pairName, int nBins, long long& onEdge);

// The inputs of a pool, checked as they come and against each other: a
// pool counts every reference SNP once, over runs with the same settings.
class CCountsPool {
 public:
  // Adds one input, the text read from path: a counts file, or else a result
  // list of pair listPairName in listBins bins. A non-empty chrom replaces
  // the chromosome of its records. Returns the notes to show (values on a
  // bin edge, checks a file of the first layout cannot have). Fails naming
  // the file, and the earlier one where they clash: the same file given
  // again (its path, a link to it, or a copy), a different number of bins,
  // different settings.
  std::vector<std::string> Add(const std::string& path, const std::string& text,
                               const std::string& chrom, const std::string& listPairName,
                               int listBins);
  // The pooled counts, once the inputs are checked against each other: one
  // pair name over different reference samples, or the positions of one
  // pair on one chromosome in two inputs overlapping, fail naming both.
  const CCountsTable& Pooled();

 private:
  struct Input {
    std::string path;
    bool identified = false;  // dev and ino known
    dev_t dev = 0;
    ino_t ino = 0;
    std::uint64_t hash = 0;  // of the text
    std::size_t size = 0;
  };
  void CheckSamples() const;
  void CheckRanges() const;

  std::vector<Input> inputs_;
  std::vector<std::size_t> origin_;  // per pooled row, its input
  std::size_t settingsFrom_ = 0;     // the input the pooled settings came from
  bool anySettingsUnknown_ = false;  // an input of unknown settings (first layout, a list)
  CCountsTable pooled_;
};

// The sum of every row; fails when a count overflows.
CBinCounts TotalCounts(const CCountsTable& table);

// The distribution of the total counts as the pairwise run writes its
// .total.ecdf.txt, through the same ECDFText.
std::string PooledDistributionText(const CCountsTable& table, const std::string& path);

// The summary table: a header, then one line per pair (rows of the same
// name summed), per chromosome (over all pairs) and the total, each with the
// number of reference SNPs, the shares whose best r2 is above 0.5, 0.8 and
// 0.9 and the mean best r2 (4 decimals; NA without SNPs).
std::string SummaryText(const CCountsTable& table);
