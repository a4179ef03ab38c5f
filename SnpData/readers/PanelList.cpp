// Panels assembled from a list of linkage file pairs, and the check of a
// panel's SNP order.
#include <algorithm>
#include <iomanip>
#include <iostream>
#include <string>
#include <vector>

#include "SnpData/bytes/InputBytes.h"
#include "SnpData/readers/BedReader.h"
#include "SnpData/readers/LinkageTokens.h"
#include "SnpData/readers/ReaderMessages.h"
#include "SnpData/records/AlleleCount.h"
#include "SnpData/SnpData.h"

namespace orvsnp {

namespace {

// Results of Add and AddSNPs.
const int ADD_DONE = 0;
const int ADD_PED_UNREADABLE = 1;
const int ADD_UNKNOWN_SAMPLE = 2;

// Number of SNPs of a panel: genotype SNPs, or phased records when it has none.
size_t SnpCount(const CSnpPanel& panel) {
  return panel.snp.empty() ? panel.haplo.size() : panel.snp.size();
}

// Reads the rest of a line and its line end, as reading a line does: false
// when the input has ended, with nothing left to read.
bool SkipRestOfLine(std::istream& in) {
  bool extracted = false;
  for (int c = in.get(); c != std::char_traits<char>::eof(); c = in.get()) {
    extracted = true;
    if (c == '\n') return true;
    if (c == '\r') {
      if (in.peek() == '\n') in.get();
      return true;
    }
  }
  return extracted;
}

// The check pass of AddSNPs over the bytes of a .ped file: the number of
// records, each counted once its line is read to its line end, or -1 at a
// record that names a sample the panel lacks.
int CountKnownSamples(const CSnpPanel& panel, const input::CFileBytes& ped) {
  ped.RefuseNulBytes();
  input::CByteStream in(ped);
  int nSamples = 0;
  linkage::PedigreeItems items;
  while (in.good()) {
    if (!linkage::ReadPedigreeItems(in, items) || !SkipRestOfLine(in)) break;
    if (panel.sample.find(SampleKey(items.familyID, items.individualID)) == panel.sample.end())
      return -1;
    ++nSamples;
  }
  return nSamples;
}

// Appends the SNPs of an .info file, on sequence name; fails as the .info
// reading does when the panel is then without SNPs.
int AppendInfoFile(std::vector<CSnpData>& snp, const std::string& info, const std::string& name) {
  const input::CFileBytes file(info, reader::InfoFileFailures(info));
  int nAdded = 0;
  reader::ReadWatchingChanges(file, [&] {
    file.RefuseNulBytes();
    const char* stop = nullptr;
    nAdded = linkage::AppendInfoRecords(file, name, snp, stop);
    if (stop != nullptr || snp.empty())
      reader::EndSnpFileReading(file, stop, snp.size(), linkage::INFO_RECORD_LAYOUT);
  });
  return nAdded;
}

// The storing pass of AddPedInfo over the bytes of a .ped file.
void StoreAddedGenotypes(CSnpPanel& panel, const input::CFileBytes& ped, size_t firstNew) {
  input::CByteStream in(ped);
  linkage::PedigreeItems items;
  for (size_t r = 0; r < panel.sample.size(); ++r) {
    if (!linkage::ReadPedigreeItems(in, items)) break;
    for (size_t k = firstNew; k < panel.snp.size(); ++k)
      if (!linkage::ReadAllelePair(in, panel.snp[k].geno[r]))
        ped.FailAt(linkage::PED_INFO_MISMATCH, in.Position(),
                   "sample " + items.familyID + " " + items.individualID + ", SNP " +
                       panel.snp[k].snpID + ": an allele code is missing or not a number "
                       "from 0 to 65535");
  }
}

// The panel's first .ped file fixes the length of the new SNPs' entries:
// one per sample, or more when a sample points beyond that.
size_t AddedGenotypeLength(const CSnpPanel& panel) {
  size_t genoLength = panel.sample.size();
  for (const auto& entry : panel.sample)
    genoLength = std::max(genoLength, static_cast<size_t>(entry.second.index) + 1);
  return genoLength;
}

input::CFileFailures PanelPedFailures(const std::string& ped) {
  return reader::PedFileFailures(ped);
}

// Add for a PLINK .bed in the .ped place: its .fam lines take the place of
// the .ped records (each must name a sample of the panel, as many as the
// panel has) and line r's genotypes go to entry r.
int AddBedFileset(CSnpPanel& panel, const std::string& ped, const std::string& info,
                  const std::string& name) {
  CSnpPanel added;
  bed::ReadBedPanel(added, ped, bed::BimOf(ped, info), name);
  for (const auto& entry : added.sample)
    if (panel.sample.find(entry.first) == panel.sample.end()) return ADD_UNKNOWN_SAMPLE;
  const std::size_t lines = added.snp.front().geno.size();
  Require(lines == panel.sample.size(), "(unsigned int)nSamples == sample.size()");
  const size_t firstNew = panel.snp.size();
  const size_t genoLength = AddedGenotypeLength(panel);
  for (CSnpData& record : added.snp) {
    record.geno.resize(genoLength);
    panel.snp.push_back(std::move(record));
  }
  reader::SetAllelesNamingFile(panel.snp, firstNew, ped);
  std::stable_sort(panel.snp.begin(), panel.snp.end(), CSnpLess());
  return ADD_DONE;
}

}  // namespace

void CSnpPanel::Read(std::string list) { Read(std::move(list), false); }

// Reads the list (records of name, .ped path, .info path), reads the first
// pair as a panel of its own and adds every further pair to it. A pair that
// Add rejects is skipped without a message; with verbose its line shows 0.
void CSnpPanel::Read(std::string list, bool verbose) {
  const std::string openFailure = "Problem opening panel file " + list + "\n";
  const input::CFileBytes file(list, {openFailure, openFailure});
  std::vector<_PANEL_FILES> entries;
  reader::ReadWatchingChanges(file, [&] {
    file.RefuseNulBytes();
    input::CByteStream in(file);
    _PANEL_FILES entry;
    while (in >> entry.name >> entry.pedFile >> entry.infoFile) entries.push_back(entry);
  });

  if (verbose) std::cout << "#  Panel consists of " << entries.size() << " entries\n";
  if (entries.empty()) return;

  Read(entries[0].pedFile, entries[0].infoFile, entries[0].name);
  size_t previousCount = SnpCount(*this);
  if (verbose) {
    std::cout << std::fixed << std::setprecision(0);
    std::cout << "#    " << entries[0].name << ":\t" << previousCount << "\n";
  }
  for (size_t i = 1; i < entries.size(); ++i) {
    Add(entries[i].pedFile, entries[i].infoFile, entries[i].name);
    const size_t count = SnpCount(*this);
    if (verbose) std::cout << "#    " << entries[i].name << ":\t" << count - previousCount << "\n";
    previousCount = count;
  }
}

// Adds the SNPs of one more pair, with the genotypes of the panel's samples,
// then derives the new SNPs' alleles and sorts all SNPs by CSnpLess.
// Returns 0 when done or when the .info file held no SNP, 1 when the .ped
// file cannot be opened, 2 when it names a sample the panel lacks; on 1 and 2
// the panel is unchanged.
int CSnpPanel::Add(std::string ped, std::string info, std::string name) {
  if (bed::IsBedFile(ped)) return AddBedFileset(*this, ped, info, name);
  // The .ped file is taken once, for the check and for the genotypes.
  const input::CFileBytes pedFile(ped, PanelPedFailures(ped), std::nothrow);
  if (!pedFile.IsOpen()) return ADD_PED_UNREADABLE;
  int stored = ADD_DONE;
  reader::ReadWatchingChanges(pedFile, [&] {
    const int nSamples = CountKnownSamples(*this, pedFile);
    if (nSamples < 0) {
      stored = ADD_UNKNOWN_SAMPLE;
      return;
    }
    Require((unsigned int)nSamples == sample.size(), "(unsigned int)nSamples == sample.size()");
    const int nAdded = AppendInfoFile(snp, info, name);
    if (nAdded == 0) return;
    const size_t firstNew = snp.size() - static_cast<size_t>(nAdded);
    const size_t genoLength = AddedGenotypeLength(*this);
    for (size_t k = firstNew; k < snp.size(); ++k) snp[k].geno.assign(genoLength, CGenotype());
    StoreAddedGenotypes(*this, pedFile, firstNew);
    reader::SetAllelesNamingFile(snp, firstNew, ped);
    std::stable_sort(snp.begin(), snp.end(), CSnpLess());
  });
  return stored;
}

// Checks that every record of ped names a sample of the panel and that there
// are as many records as samples (a record counts when its line is read to
// its line end), then appends the SNPs of info, on sequence `name`, without
// genotypes. nAdded receives the number appended. Returns 1 when ped cannot
// be opened and 2 on an unknown sample, before anything changes; 0 otherwise.
int CSnpPanel::AddSNPs(std::string ped, std::string info, int& nAdded, std::string name) {
  const input::CFileBytes pedFile(ped, PanelPedFailures(ped), std::nothrow);
  if (!pedFile.IsOpen()) return ADD_PED_UNREADABLE;
  int nSamples = 0;
  reader::ReadWatchingChanges(pedFile, [&] { nSamples = CountKnownSamples(*this, pedFile); });
  if (nSamples < 0) return ADD_UNKNOWN_SAMPLE;
  Require((unsigned int)nSamples == sample.size(), "(unsigned int)nSamples == sample.size()");
  nAdded = AppendInfoFile(snp, info, name);
  return ADD_DONE;
}

// Stores the genotypes of the last nAdded SNPs of snp from ped: record r goes
// to entry r, the entry of the r-th record of the panel's first .ped file, so
// ped must list the panel's samples in that order. The new SNPs get one
// no-call entry per sample, or more when a sample of the panel points beyond
// that (after a repeated key in the first .ped file), so that every sample's
// index is valid in them. Always returns 0.
// Precondition: 0 <= nAdded <= number of SNPs.
int CSnpPanel::AddPedInfo(std::string ped, const int& nAdded) {
  Require(nAdded >= 0 && static_cast<size_t>(nAdded) <= snp.size(),
          "nAdded >= 0 && nAdded <= snp.size()");
  const size_t genoLength = AddedGenotypeLength(*this);
  const size_t firstNew = snp.size() - static_cast<size_t>(nAdded);
  for (size_t k = firstNew; k < snp.size(); ++k) snp[k].geno.assign(genoLength, CGenotype());
  const input::CFileBytes pedFile(ped, PanelPedFailures(ped));
  reader::ReadWatchingChanges(pedFile, [&] { StoreAddedGenotypes(*this, pedFile, firstNew); });
  return ADD_DONE;
}

// Looks for the first pair of neighbours in disorder by CSnpLess. On finding
// one it writes both records to standard output and ends the program with
// status 1; a panel in order produces no output.
void CSnpPanel::SortTest() {
  for (size_t i = 1; i < snp.size(); ++i) {
    const CSnpData& earlier = snp[i - 1];
    const CSnpData& later = snp[i];
    // Neighbours in disorder always differ in seq, pos or snpID.
    if (CSnpLess()(later, earlier)) {
      std::cout << "disorder found between snps " << i - 1 << " and " << i << ":\n";
      earlier.print();
      later.print();
      throw CExitRequest{1};
    }
  }
}

}  // namespace orvsnp
