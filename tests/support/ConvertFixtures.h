// The simulated genome of tests/data/convert/make-genome-vcf.py and the runs
// of tagreach-convert on it, shared by the converter's shard tests.
#pragma once

#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "RunBinary.h"
#include "RunProgram.h"

namespace convert_fixtures {

// The genome and its side files.
const std::vector<std::string> GENOME = {
    "genome.vcf.gz",       "genome.vcf.gz.tbi",   "genome.fam",        "genome-popA.samples",
    "genome-popB.samples", "genome-arrayA.pos",   "genome-arrayA.ids", "genome-arrayB.bed"};

inline void CopyGenome(const ScratchDir& dir) {
  for (const std::string& name : GENOME)
    dir.Write(name, ReadWholeFile(TestDataPath("convert/" + name)));
}

inline RunResult Convert(const ScratchDir& dir, const std::vector<std::string>& args) {
  return RunProgram(TAGREACH_CONVERT_BINARY, "tagreach-convert", dir.Path(), args);
}

// A pairwise parameter file (maf 0.05 on both sides, reports named best.*)
// over the pairs (name, reference stem, test stem, file endings): a pair's
// files are STEM + first ending and STEM + second ending.
inline std::string PairwisePar(const std::vector<std::vector<std::string>>& pairs,
                               const std::string& window,
                               const std::pair<std::string, std::string>& endings = {".ped",
                                                                                     ".info"}) {
  std::ostringstream par;
  par << "window=" << window << "\nmaf1=0.05\nmaf2=0.05\nverbose=0\nskipself=0\nfreepass=0\n"
      << "AllPairRsq=0\nResultFileBase=best\nECDFFileBase=best\nnumber=" << pairs.size()
      << "\n";
  for (const auto& p : pairs) par << p[0] << "\n";
  for (const auto& p : pairs) par << p[1] << endings.first << " " << p[2] << endings.first << "\n";
  for (const auto& p : pairs)
    par << p[1] << endings.second << " " << p[2] << endings.second << "\n";
  return par.str();
}

}  // namespace convert_fixtures
