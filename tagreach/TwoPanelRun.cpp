// The two-panel run: reads two linkage panels, filters and phases them,
// compares every pair within the window and writes the pair table and the
// 100-bin distribution of r2 into the working directory.
#include <iostream>
#include <string>
#include <vector>

#include "SnpData/ReportFile.h"
#include "tagreach/TagReach.h"

namespace {

const char* const PAIR_TABLE_FILE = "kesh_chr10_maxr2.txt";
const char* const DISTRIBUTION_FILE = "kesh_chr10_maxr2_ecdf.txt";
const int BIN_COUNT = 100;
const double BIN_WIDTH = 0.01;

// Reads one panel and drops its SNPs below the frequency threshold.
void ReadAndFilterPanel(orvsnp::CSnpPanel& panel, const char* which, const std::string& ped,
                        const std::string& info, double minMaf, bool verbose) {
  if (verbose) std::cout << "Reading " << which << " SNP panel from " << ped << "\n";
  panel.Read(ped, info);
  std::vector<int> keep;
  std::vector<int> drop;
  const int dropped = panel.highMAF(minMaf, keep, drop);
  if (verbose) {
    std::cout << "  Ignoring " << dropped << " SNPs with MAF < " << minMaf << "\n";
    std::cout << "  " << keep.size() << " SNPs remain\n";
  }
  panel.dropSNPs(drop);
}

// Tens of millions of lines: written through the buffered writer, which
// gives the bytes of the stream formats (fixed, 0 and 4 decimals).
void WritePairTable(const std::vector<orvsnp::CSnpPair>& results) {
  orvsnp::CReportWriter table(PAIR_TABLE_FILE);
  for (const orvsnp::CSnpPair& pair : results) {
    table.Text(pair.snpID1).Char('\t').Fixed(pair.pos1, 0).Char('\t').Text(pair.snpID2)
        .Char('\t').Fixed(pair.pos2, 0).Char('\t').Fixed(pair.r2, 4).Char('\n');
  }
  table.Close();
}

// Bin i has the lower edge i * 0.01 and counts the r2 values above its edge
// and up to the next one; bin 99 takes everything above 0.99, and an r2 of 0
// or less lies in no bin.
orvsnp::vPairDouble BinRsq(const std::vector<orvsnp::CSnpPair>& results) {
  orvsnp::vPairDouble bins;
  bins.reserve(BIN_COUNT);
  for (int i = 0; i < BIN_COUNT; ++i) bins.emplace_back(i * BIN_WIDTH, 0.0);
  for (const orvsnp::CSnpPair& pair : results) {
    for (int i = BIN_COUNT - 1; i >= 0; --i) {
      if (bins[i].first < pair.r2) {
        bins[i].second += 1;
        break;
      }
    }
  }
  return bins;
}

// Edge, share of the records and running share, one line per bin. Without
// records every share is 0/0 and written as not-a-number.
void WriteDistribution(const orvsnp::vPairDouble& bins, size_t recordCount) {
  orvsnp::CReportWriter distribution(DISTRIBUTION_FILE);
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
// samples of panel 1 pick the genotypes of panel 2 as well. A panel 2 with
// fewer genotypes than those positions need fails in the estimate; any
// failure leaves the reports of an earlier run as they were.
void TwoPanelRun(const orvsnp::opt& options) {
  orvsnp::CSnpPanel panel1;
  orvsnp::CSnpPanel panel2;
  ReadAndFilterPanel(panel1, "first", options.pedFile1, options.info1, options.maf1,
                     options.verbose);
  ReadAndFilterPanel(panel2, "second", options.pedFile2, options.info2, options.maf2,
                     options.verbose);
  panel1.PhaseTrios();
  panel2.PhaseTrios();

  std::cout << "Computing r2\n";
  std::vector<orvsnp::CSnpPair> results;
  orvsnp::AllPairwiseLDBetweenPanels(&panel1, &panel2, options.window, options.skipSelf,
                                     options.freePass, results);

  WritePairTable(results);
  WriteDistribution(BinRsq(results), results.size());
}
