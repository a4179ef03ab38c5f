// The two-panel run: reads two linkage panels, filters and phases them,
// compares every pair within the window and writes the pair table and the
// 100-bin distribution of r2 into the working directory.
#include <cstddef>
#include <iostream>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "SnpData/SnpData.h"
#include "tagreach/TagReach.h"

namespace {

const int BIN_COUNT = 100;

// Reads one panel and drops its SNPs below the frequency threshold.
void ReadAndFilterPanel(orvsnp::CSnpPanel& panel, const char* which, const std::string& ped,
                        const std::string& info, double minMaf, bool verbose) {
  if (verbose) std::cout << "Reading " << which << " SNP panel from " << ped << "\n";
  {
    orvsnp::CProgress progress("Reading " + ped, 0);
    orvsnp::CActivity activity("reading " + ped);
    orvsnp::ReadPanelAsCalls(panel, ped, info);
  }
  std::vector<int> keep;
  std::vector<int> drop;
  const int dropped = panel.highMAF(minMaf, keep, drop);
  if (verbose) {
    std::cout << "  Ignoring " << dropped << " SNPs with MAF < " << minMaf << "\n";
    std::cout << "  " << keep.size() << " SNPs remain\n";
  }
  panel.dropSNPs(drop);
}

// Bin i has the lower edge i * 0.01 and counts the r2 values above its edge
// and up to the next one; bin 99 takes everything above 0.99, and an r2 of 0
// or less lies in no bin. The pairs of a chunk are binned on the thread that
// found them and their counts added under a lock: whole counts, so the order
// in which chunks come does not change the sums.
class CRsqBins {
 public:
  CRsqBins() : bins_(orvsnp::DistributionEdges(BIN_COUNT)) {}

  void AddChunk(const std::vector<orvsnp::FoundPair>& pairs) {
    std::size_t counts[BIN_COUNT] = {};
    for (const orvsnp::FoundPair& pair : pairs) {
      const int bin = HighestBinBelow(bins_, pair.r2);
      if (bin >= 0) ++counts[bin];
    }
    const std::lock_guard<std::mutex> lock(mutex_);
    recordCount_ += pairs.size();
    for (int bin = 0; bin < BIN_COUNT; ++bin) counts_[bin] += counts[bin];
  }

  // The edges with their counts, once every chunk is added.
  orvsnp::vPairDouble Bins() const {
    orvsnp::vPairDouble bins = bins_;
    for (int bin = 0; bin < BIN_COUNT; ++bin) bins[bin].second = static_cast<double>(counts_[bin]);
    return bins;
  }
  size_t RecordCount() const { return recordCount_; }

 private:
  const orvsnp::vPairDouble bins_;  // the edges; the counts are in counts_
  std::mutex mutex_;
  std::size_t counts_[BIN_COUNT] = {};
  size_t recordCount_ = 0;
};

// Edge, share of the records and running share, one line per bin. Without
// records every share is 0/0 and written as not-a-number.
void WriteDistribution(const std::string& path, const orvsnp::vPairDouble& bins, size_t recordCount) {
  orvsnp::CReportWriter distribution(path);
  const double n = static_cast<double>(recordCount);
  double cumulative = 0;
  for (const auto& bin : bins) {
    const double fraction = bin.second / n;
    cumulative = bin.second / n + cumulative;
    distribution.Fixed(bin.first, 2).Char('\t').Fixed(fraction, 4).Char('\t')
        .Fixed(cumulative, 4).Char('\n');
  }
  distribution.Close();
}

}  // namespace

// Both panels must list the same samples in the same order: the unrelated
// samples of panel 1 pick the genotypes of panel 2 as well, so the run fails
// before the comparison when they do not, leaving the reports of an earlier
// run as they were. Inputs and report folders are checked before panel 1 is
// read. The search
// follows the all-pairs search of AllPairwiseLDBetweenPanels, with its
// records written away as they come rather than all held; the r2 of a pair
// need only give its text and its bin.
void TwoPanelRun(const orvsnp::opt& options) {
  CheckTwoPanelRunFiles(options);
  const std::string pairTableFile = TwoPanelPairTableName(options);
  const std::string distributionFile = TwoPanelDistributionName(options);
  orvsnp::ClaimReports({pairTableFile, distributionFile},
                       {options.pedFile1, options.info1, options.pedFile2, options.info2});
  orvsnp::CSnpPanel panel1;
  orvsnp::CSnpPanel panel2;
  ReadAndFilterPanel(panel1, "first", options.pedFile1, options.info1, options.maf1,
                     options.verbose);
  ReadAndFilterPanel(panel2, "second", options.pedFile2, options.info2, options.maf2,
                     options.verbose);
  RequireSameSamples(panel1, options.pedFile1, panel2, options.pedFile2);
  orvsnp::UnpackCallsForTrios(panel1);
  orvsnp::UnpackCallsForTrios(panel2);
  panel1.PhaseTrios();
  panel2.PhaseTrios();

  std::cout << "Computing r2\n";
  const orvsnp::CActivity activity("computing r2");
  // The pair table goes straight into its report's temporary file as the
  // pairs are found, so that the records need not all stay in memory; the
  // genotypes go once they are packed (the lines need only names and
  // positions).
  orvsnp::CStreamedReport table(pairTableFile);
  const orvsnp::CSnpLinePrefixes prefixes1(panel1.snp);
  const orvsnp::CSnpLinePrefixes prefixes2(panel2.snp);
  CRsqBins bins;
  orvsnp::SearchAllPairs(
      &panel1, &panel2, options.window, options.skipSelf, options.freePass,
      [&](const std::vector<orvsnp::FoundPair>& pairs, std::string& lines) {
        lines.clear();
        orvsnp::AppendPairLines(lines, prefixes1, prefixes2, pairs);
        // A failed run writes no distribution: the pairs of chunks never
        // taken may count.
        bins.AddChunk(pairs);
      },
      [&](std::vector<orvsnp::FoundPair>&, const std::string& lines) { table.Add(lines); },
      orvsnp::RsqUse::Table, /*releaseGenotypes=*/true);

  // The two reports take their places together, or neither does.
  table.Finish();
  orvsnp::StopBeforeCommitForTests(pairTableFile);
  const orvsnp::CCleanupSignalsHeld together;
  WriteDistribution(distributionFile, bins.Bins(), bins.RecordCount());
  table.Commit();
}
