// The tallies of every pair of a two-panel run, for the bench's checks and
// timings of the EM.
#pragma once

#include <vector>

#include "SnpData/ld/PackedGenotypes.h"
#include "SnpData/SnpData.h"

namespace benchdata {

// Over the unrelated samples of the first panel, within the window, without
// the frequency filter; files are REF.ped REF.info ARRAY.ped ARRAY.info.
inline std::vector<orvsnp::CPairTallies> PanelTallies(char** files, double window) {
  orvsnp::CSnpPanel panel1, panel2;
  panel1.Read(files[0], files[1]);
  panel2.Read(files[2], files[3]);
  orvsnp::SampleIndexList samples;
  panel1.GetUnrelatedSampleIndex(samples);
  orvsnp::CPackedGenotypes packed1(samples), packed2(samples);
  packed1.Reserve(panel1.snp.size());
  packed2.Reserve(panel2.snp.size());
  for (const orvsnp::CSnpData& snp : panel1.snp) packed1.Add(snp);
  for (const orvsnp::CSnpData& snp : panel2.snp) packed2.Add(snp);
  std::vector<orvsnp::CPairTallies> tallies;
  for (std::size_t i = 0; i < panel1.snp.size(); ++i) {
    orvsnp::SnpRange range;
    if (!panel2.GetSNPsNearTo(panel1.snp[i], window, window, range)) continue;
    for (orvsnp::SnpIterator s2 = range.first; s2 < range.second && s2 != panel2.snp.end(); ++s2)
      tallies.push_back(
          orvsnp::TallyPackedPair(packed1, i, packed2, static_cast<std::size_t>(s2 - panel2.snp.begin())));
  }
  return tallies;
}

}  // namespace benchdata
