// The panel reading of the packing runs: the .ped file read into calls where
// the one-pass reading takes it, as CSnpPanel::Read otherwise.
#include "SnpData/readers/CallsReading.h"

#include <algorithm>

#include "SnpData/bytes/FastTokens.h"
#include "SnpData/ld/ReadCalls.h"
#include "SnpData/pedigree/TrioList.h"
#include "SnpData/readers/BedReader.h"
#include "SnpData/readers/LinkageTokens.h"
#include "SnpData/readers/ReaderMessages.h"

namespace orvsnp {

void ReadPanelAsCalls(CSnpPanel& panel, const std::string& ped, const std::string& info) {
  if (bed::IsBedFile(ped)) {
    panel.Read(ped, info);
    return;
  }
  // The SNPs must be in place first, and stay in .info order until the .ped is read, because its
  // columns follow that order; hence the sort comes last.
  panel.ReadInfoFile(info, linkage::DEFAULT_PANEL_NAME);
  bool taken = false;
  {
    const fast::CFileView file(ped, reader::PedFileFailures(ped));
    reader::ReadWatchingChanges(file, [&] { taken = linkage::ReadPedFileAsCalls(panel, file); });
  }
  if (taken) {
    for (CSnpData& snp : panel.snp) snp.maf = AllelesOfCalls(snp.calls, snp.allele1, snp.allele2);
  } else {
    // The declined attempt may have left calls partly filled. They are emptied so that a SNP does
    // not hold both calls and the genotypes read next.
    for (CSnpData& snp : panel.snp) snp.calls = CReadCalls();
    panel.ReadPedFile(ped);
    reader::SetAllelesNamingFile(panel.snp, 0, ped);
  }
  std::stable_sort(panel.snp.begin(), panel.snp.end(), CSnpLess());
}

void UnpackCallsForTrios(CSnpPanel& panel) {
  if (TriosOf(panel).empty()) return;
  // A record count of 0 marks SNPs without calls, such as those read straight into geno, which are
  // left as they are.
  for (CSnpData& snp : panel.snp)
    if (snp.calls.recordCount != 0) UnpackCalls(snp);
}

}  // namespace orvsnp
