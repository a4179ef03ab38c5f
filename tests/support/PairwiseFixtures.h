// Fixtures of the pairwise batch run's end-to-end tests: parameter files
// written from a few overrides, and the small panels under
// tests/data/pairwise copied into a scratch directory.
//
// The panels hold six unrelated samples each.
//   ref3  r1 at 1000, r2 at 2000, r3 at 50000 (r3 has MAF 1/12)
//   ref2  q1 at 1000, q2 at 2000 (the genotypes of r1 and r2)
//   test3 t1 at 1100 (r2 0.5 with r1, MAF 1/3), t2 at 2100 (the genotypes of
//         r2); short.ped holds the same SNPs for only five samples
//   mono  m1, m2: monomorphic
//   loc   r1 at 1000; loctest: t0 at 900 (r2 0.5), t1 at 1000 (monomorphic,
//         same locus), t2 at 1050 and t3 at 1080 (both the genotypes of r1)
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "RunBinary.h"

namespace pairwise {

const char* const PANEL_FILES[] = {"ref3.ped", "ref3.info", "ref2.ped",    "ref2.info",
                                   "test3.ped", "test3.info", "short.ped", "mono.ped",
                                   "mono.info", "loc.ped",    "loc.info",  "loctest.ped",
                                   "loctest.info"};

const char* const PAR_NAME = "run.par";

// What the entry point writes before the batch run starts.
const std::string RUN_HEADER =
    "Reading par file from run.par\n"
    "Program now runs in single marker mode.\n"
    "Reading par file ... \n";

struct PanelPair {
  std::string name;
  std::string refPed, testPed, refInfo, testInfo;
};

// A pair whose files are stem.ped and stem.info.
inline PanelPair Pair(const std::string& name, const std::string& refStem,
                      const std::string& testStem) {
  return {name, refStem + ".ped", testStem + ".ped", refStem + ".info", testStem + ".info"};
}

typedef std::map<std::string, std::string> Overrides;

// The option lines in file order with their default values, changed by
// overrides, then the number of pairs and the three lists.
inline std::string ParText(const Overrides& overrides, const std::vector<PanelPair>& pairs) {
  const std::vector<std::pair<std::string, std::string> > keys = {
      {"window", "500"},   {"maf1", "0"},           {"maf2", "0"},
      {"verbose", "0"},    {"skipself", "0"},       {"freepass", "0"},
      {"AllPairRsq", "0"}, {"ResultFileBase", "out"}, {"ECDFFileBase", "ecdf"}};
  std::string text;
  for (const auto& key : keys) {
    const auto found = overrides.find(key.first);
    text += key.first + "=" + (found == overrides.end() ? key.second : found->second) + "\n";
  }
  text += "number=" + std::to_string(pairs.size()) + "\n";
  for (const PanelPair& p : pairs) text += p.name + "\n";
  for (const PanelPair& p : pairs) text += p.refPed + " " + p.testPed + "\n";
  for (const PanelPair& p : pairs) text += p.refInfo + " " + p.testInfo + "\n";
  return text;
}

inline void CopyPanels(const ScratchDir& dir) {
  for (const char* name : PANEL_FILES)
    dir.Write(name, ReadWholeFile(TestDataPath(std::string("pairwise/") + name)));
}

inline std::string Expected(const std::string& name) {
  return ReadWholeFile(TestDataPath("pairwise/expected/" + name));
}

// The files of dir that the run wrote: everything but the panels and the
// parameter file.
inline std::set<std::string> OutputFiles(const ScratchDir& dir) {
  std::set<std::string> inputs(std::begin(PANEL_FILES), std::end(PANEL_FILES));
  inputs.insert(PAR_NAME);
  std::set<std::string> outputs;
  for (const std::string& name : dir.List())
    if (inputs.count(name) == 0) outputs.insert(name);
  return outputs;
}

}  // namespace pairwise
