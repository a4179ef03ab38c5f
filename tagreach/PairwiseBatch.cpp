// The pairwise batch run: per pair of panels, the best tag of every reference
// SNP among the test SNPs; then per pair the list of best tags and the
// distribution of their r2, and one distribution over all pairs.
#include <iomanip>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "SnpData/SnpData.h"
#include "tagreach/TagReach.h"

namespace {

typedef std::vector<orvsnp::CSnpPair> PairResults;

void WriteResultLine(orvsnp::CReportWriter& out, const orvsnp::CSnpPair& record, std::string& line) {
  line.clear();
  orvsnp::AppendPairLine(line, record.snpID1, record.pos1, record.snpID2, record.pos2, record.r2);
  out.Text(line);
}

void ReportPanelFiles(const char* role, const std::string& pedFile, const std::string& infoFile) {
  std::cout << "  Reading " << role << " SNP panel from" << std::endl;
  std::cout << "    Ped:  " << pedFile << std::endl;
  std::cout << "    Info: " << infoFile << std::endl;
}

// Thresholds are written in std::cout's current format: the default one up
// to the first comparison, fixed with six decimals after it.
void ReportFilter(int dropped, double threshold, size_t remaining) {
  std::cout << "  Ignoring " << dropped << " SNPs with MAF < " << threshold << "\n";
  std::cout << "  " << remaining << " SNPs remain\n";
}

// Reads a panel (with its progress line) and sorts its SNP positions by the
// frequency threshold, reporting the counts when verbose.
void ReadAndSplitByMaf(orvsnp::CSnpPanel& panel, const std::string& pedFile,
                       const std::string& infoFile, double threshold, std::vector<int>& keep,
                       std::vector<int>& drop, bool verbose) {
  {
    orvsnp::CProgress progress("Reading " + pedFile, 0);
    orvsnp::CActivity activity("reading " + pedFile);
    orvsnp::ReadPanelAsCalls(panel, pedFile, infoFile);
  }
  const int dropped = panel.highMAF(threshold, keep, drop);
  if (verbose) ReportFilter(dropped, threshold, keep.size());
}

// Claims every report of the run, in the order they are written, and checks
// that none is an input.
void ClaimRunReports(const PanelFilePairs& vped, const PanelFilePairs& vinfo,
                     const std::vector<std::string>& vname, const orvsnp::opt2& options) {
  std::vector<std::string> inputs;
  for (const PanelFilePairs* files : {&vped, &vinfo})
    for (const auto& pair : *files) {
      inputs.push_back(pair.first);
      inputs.push_back(pair.second);
    }
  orvsnp::ClaimReports(PairwiseReportNames(vname, options), inputs);
}

// Reads, filters and compares one pair of panels, appending its best tags to
// results (and writing its full table, with AllPairRsq); sets
// referenceSample, unless null, to the fingerprint of the reference panel's
// samples.
void ComparePair(const std::string& pedRef, const std::string& pedTest, const std::string& infoRef,
                 const std::string& infoTest, const std::string& name, orvsnp::opt2& options,
                 PairResults& results, std::string* referenceSample) {
  const orvsnp::CActivity activity("comparing pair " + name);
  if (options.verbose) {
    std::cout << std::endl;
    std::cout << "Processing " << name << std::endl;
    ReportPanelFiles("ref", pedRef, infoRef);
  }
  orvsnp::CSnpPanel refPanel;
  std::vector<int> keep1, drop1;
  ReadAndSplitByMaf(refPanel, pedRef, infoRef, options.maf1, keep1, drop1, options.verbose);
  if (referenceSample != nullptr)
    *referenceSample = orvsnp::SampleFingerprint(KeysByPosition(refPanel));
  if (options.verbose) ReportPanelFiles("test", pedTest, infoTest);

  orvsnp::CSnpPanel testPanel;
  std::vector<int> keep2, drop2;
  ReadAndSplitByMaf(testPanel, pedTest, infoTest, options.maf2, keep2, drop2, options.verbose);
  RequireSameSamples(refPanel, pedRef, testPanel, pedTest);
  if (options.verbose) std::cout << "  Computing r2" << std::endl;
  testPanel.dropSNPs(drop2);
  orvsnp::UnpackCallsForTrios(refPanel);
  orvsnp::UnpackCallsForTrios(testPanel);

  orvsnp::vPairDouble histogram;
  // The panels go with this pair: their genotypes go once packed.
  orvsnp::ProcessLDBetweenPanels(refPanel, testPanel, options, keep1, histogram, &results, name,
                                 /*releaseGenotypes=*/true);
}

}  // namespace

// Reads, filters and compares each pair of panels in turn, keeping only the
// pair's results, then writes the summaries. The reference panel keeps all
// its SNPs and the MAF filter selects which are processed; the test panel
// loses its rare SNPs, so they are never reported as tags.
// A killed run changes no report: the finished pairs' full tables wait in
// their temporary files and take their places with the other reports at the
// end, which are all written with the signals held back. A failure (bad data
// in a later pair, a report that cannot be written) still puts the full
// tables of the pairs compared before it in place.
// Precondition: the three lists have the same length (ReadParFile checks it).
void BatchProcess(PanelFilePairs vped, PanelFilePairs vinfo, std::vector<std::string> vname,
                  orvsnp::opt2& options, const int& nBins) {
  CheckPairwiseRunFiles(vped, vinfo, vname, options);
  ClaimRunReports(vped, vinfo, vname, options);
  std::vector<PairResults> results(vped.size());
  std::vector<std::string> referenceSamples(CountsFileRequested() ? vped.size() : 0);
  orvsnp::CHeldCommits fullTables;
  // On a failure the first message counts: a full table that cannot be put
  // in place then stays as it was.
  const auto keepFinishedTables = [&fullTables] {
    try {
      fullTables.CommitWaiting();
    } catch (const orvsnp::CFailure&) {
    }
  };
  try {
    for (size_t i = 0; i < vinfo.size(); ++i)
      ComparePair(vped[i].first, vped[i].second, vinfo[i].first, vinfo[i].second, vname[i],
                  options, results[i], CountsFileRequested() ? &referenceSamples[i] : nullptr);
  } catch (...) {
    keepFinishedTables();
    throw;
  }
  fullTables.Release();
  const orvsnp::CCleanupSignalsHeld together;
  try {
    ProcessResults(results, vname, options.ResultFileBase, options.ECDFFileBase, nBins);
    if (CountsFileRequested())
      orvsnp::WriteCountsFile(results, vname, options, nBins, referenceSamples);
  } catch (...) {
    keepFinishedTables();
    throw;
  }
  fullTables.CommitWaiting();
}

namespace {

bool countsRequested = false;

}  // namespace

void RequestCountsFile() { countsRequested = true; }

bool CountsFileRequested() { return countsRequested; }

// Writes per pair ResultFileBase.name.lst.txt (one line per record) and
// ECDFFileBase.name.ecdf.txt, then ECDFFileBase.total.ecdf.txt over all
// records. A record counts in n whatever its r2, but only an r2 above 0 falls
// into a bin, so untagged SNPs keep the CDF below 1. A pair name used twice
// has its files replaced by the later pair. A report that cannot be written
// ends the run with a message naming it.
void ProcessResults(std::vector<std::vector<orvsnp::CSnpPair> > results,
                    std::vector<std::string> vname, std::string ResultFileBase,
                    std::string ECDFFileBase, int nBins) {
  orvsnp::vPairDouble total = orvsnp::DistributionEdges(nBins);
  orvsnp::vPairDouble perPair = orvsnp::DistributionEdges(nBins);
  int totalCount = 0;
  std::string line;

  for (size_t k = 0; k < results.size(); ++k) {
    orvsnp::CReportWriter resultList(ResultFileBase + "." + vname[k] + ".lst.txt");
    orvsnp::CReportFile distribution(ECDFFileBase + "." + vname[k] + ".ecdf.txt");
    for (std::pair<double, double>& bin : perPair) bin.second = 0;

    for (const orvsnp::CSnpPair& record : results[k]) {
      WriteResultLine(resultList, record, line);
      const int bin = HighestBinBelow(perPair, record.r2);
      if (bin >= 0) {
        perPair[bin].second += 1;
        total[bin].second += 1;
      }
      ++totalCount;
    }

    PrintECDF(perPair, distribution.Stream(), static_cast<int>(results[k].size()));
    resultList.Close();
    distribution.Close();
  }

  orvsnp::CReportFile totalDistribution(ECDFFileBase + ".total.ecdf.txt");
  PrintECDF(total, totalDistribution.Stream(), totalCount);
  totalDistribution.Close();
}
