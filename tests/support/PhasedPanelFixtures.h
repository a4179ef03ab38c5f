// Builders of small phased panels and multi-marker parameter files for the
// reader, estimator and run tests.
#pragma once

#include <string>
#include <vector>

#include "RunBinary.h"

namespace phased_fixtures {

// What the entry point prints before the multi-marker run starts, for a
// parameter file named run.par.
inline const std::string RUN_PREAMBLE =
    "Reading par file from run.par\nProgram now runs in multiple marker mode.\n";
inline const std::string INVALID_PAR = RUN_PREAMBLE + "Invalid par file!!\n";

const char* const HEADER7 = "TargetSNP\tPosition\tPredictorOne\tPosition\tPredictorTwo\tPosition\tr^2\n";
const char* const HEADER9 =
    "TargetSNP\tPosition\tPredictorOne\tPosition\tPredictorTwo\tPosition\tPredictorThree\tPosition\tr^2\n";

// The eleven lines of a multi-marker parameter file, as text.
struct ParOptions {
  std::string window = "1000";
  std::string maf = "0";
  int verbose = 0;
  int oneMarker = 1;
  int twoMarker = 1;
  int threeMarker = 0;
  int twoPanelCoverage = 0;
  std::string format = "Broad";
  std::string result = "table.txt";
  std::string haps = "panel.haps";
  std::string snps = "panel.snps";

  std::string Text() const {
    return "window=" + window + "\nmaf=" + maf + "\nverbose=" + std::to_string(verbose) +
           "\nOneMarker=" + std::to_string(oneMarker) + "\nTwoMarker=" + std::to_string(twoMarker) +
           "\nThreeMarker=" + std::to_string(threeMarker) +
           "\nTwoPanelCoverage=" + std::to_string(twoPanelCoverage) + "\nformat=" + format +
           "\nResultFileBase=" + result + "\n" + haps + "\n" + snps + "\n";
  }
};

// A Broad haplotype file from one string of alleles per chromosome (SNP-file
// order), two chromosomes per sample: "s<n> T a b c ...".
inline std::string BroadHaps(const std::vector<std::string>& chromosomes) {
  std::string text;
  for (size_t c = 0; c < chromosomes.size(); ++c) {
    text += "s" + std::to_string(c / 2 + 1) + " T";
    for (char allele : chromosomes[c]) text += std::string(" ") + allele;
    text += "\n";
  }
  return text;
}

// Writes run.par and runs tagreach on it in dir.
inline RunResult RunPar(const ScratchDir& dir, const std::string& parText) {
  dir.Write("run.par", parText);
  return RunBinary(dir.Path(), {"run.par"});
}

}  // namespace phased_fixtures
