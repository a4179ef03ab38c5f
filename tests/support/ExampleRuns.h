// Runs of the three modes on the bundled example panels, for the tests of
// what a run leaves behind when it is interrupted or starved.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "RunBinary.h"

namespace example_runs {

constexpr const char* PAIR_TABLE = "kesh_chr10_maxr2.txt";
constexpr const char* DISTRIBUTION = "kesh_chr10_maxr2_ecdf.txt";
constexpr const char* TEMPORARY_SUFFIX = ".tagreach-part";
constexpr const char* EARLIER = "an earlier run's report\n";

inline std::string Example(const std::string& name) {
  return std::string(TAGREACH_SOURCE_DIR) + "/examples/" + name;
}

enum class Mode { TwoPanel, Pairwise, MultiMarker };

// A run of one mode in a directory: its arguments, its reports in the order
// the run puts them in place, and the reports before which it may be stopped
// (positions in reports; the two-panel run puts its two in place together).
struct ModeRun {
  Mode mode;
  const char* name;
  std::vector<std::string> args;
  std::vector<std::string> reports;
  std::vector<std::size_t> stops;
};

inline std::string PairwisePar(const std::string& resultBase) {
  return "window=100000\nmaf1=0.05\nmaf2=0.05\nverbose=1\nskipself=0\nfreepass=0\nAllPairRsq=1\n"
         "ResultFileBase=" + resultBase + "\nECDFFileBase=cdf\nnumber=2\narray\nswapped\n" +
         Example("panel1.ped") + " " + Example("panel2.ped") + "\n" + Example("panel2.ped") + " " +
         Example("panel1.ped") + "\n" + Example("panel1.info") + " " + Example("panel2.info") +
         "\n" + Example("panel2.info") + " " + Example("panel1.info") + "\n";
}

inline std::string MultiMarkerPar(const std::string& table,
                           const std::string& haps = Example("phased.broad.haps")) {
  return "window=15000\nmaf=0.05\nverbose=1\nOneMarker=1\nTwoMarker=1\nThreeMarker=1\n"
         "TwoPanelCoverage=1\nformat=Broad\nResultFileBase=" + table + "\n" + haps + "\n" +
         Example("phased.broad.snps") + "\n";
}

inline const std::vector<std::string> TWO_PANEL_ARGS = {
    "-pedFile1", Example("panel1.ped"), "-info1", Example("panel1.info"), "-pedFile2",
    Example("panel2.ped"), "-info2", Example("panel2.info"), "-window", "100000"};

// Writes the files a mode needs into dir.
inline ModeRun Prepare(Mode mode, const ScratchDir& dir) {
  switch (mode) {
    case Mode::TwoPanel:
      return {mode, "two-panel", TWO_PANEL_ARGS, {PAIR_TABLE, DISTRIBUTION}, {0}};
    case Mode::Pairwise:
      dir.Write("run.par", PairwisePar("res"));
      return {mode,
              "pairwise",
              {"run.par"},
              {"res.array.full.table.txt", "res.swapped.full.table.txt", "res.array.lst.txt",
               "cdf.array.ecdf.txt", "res.swapped.lst.txt", "cdf.swapped.ecdf.txt",
               "cdf.total.ecdf.txt"},
              {0, 1, 2, 3, 4, 5, 6}};
    case Mode::MultiMarker:
      dir.Write("run.par", MultiMarkerPar("table.txt"));
      return {mode, "multi-marker", {"run.par"}, {"table.txt"}, {0}};
  }
  return {};
}

// The reports of a whole run of mode, with its streams.
struct Finished {
  RunResult run;
  std::map<std::string, std::string> reports;
};

inline const Finished& Reference(Mode mode) {
  static std::map<Mode, Finished> finished;
  auto found = finished.find(mode);
  if (found != finished.end()) return found->second;
  ScratchDir dir;
  const ModeRun run = Prepare(mode, dir);
  Finished result;
  result.run = RunBinary(dir.Path(), run.args);
  for (const std::string& report : run.reports) result.reports[report] = dir.Read(report);
  return finished[mode] = result;
}

inline std::vector<std::string> TemporaryFiles(const ScratchDir& dir) {
  std::vector<std::string> left;
  for (const std::string& name : dir.List())
    if (name.find(TEMPORARY_SUFFIX) != std::string::npos) left.push_back(name);
  return left;
}

const Mode MODES[] = {Mode::TwoPanel, Mode::Pairwise, Mode::MultiMarker};

}  // namespace example_runs
