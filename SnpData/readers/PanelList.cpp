// Panels assembled from a list of linkage file pairs, and the check of a
// panel's SNP order.
#include <algorithm>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <string>
#include <vector>

#include "SnpData/readers/LinkageTokens.h"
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

}  // namespace

void CSnpPanel::Read(std::string list) { Read(std::move(list), false); }

// Reads the list (records of name, .ped path, .info path), reads the first
// pair as a panel of its own and adds every further pair to it. A pair that
// Add rejects is skipped without a message; with verbose its line shows 0.
void CSnpPanel::Read(std::string list, bool verbose) {
  std::ifstream in;
  if (!reader::OpenForReading(in, list))
    throw CFailure("Problem opening panel file " + list + "\n");
  std::vector<_PANEL_FILES> entries;
  _PANEL_FILES entry;
  while (in >> entry.name >> entry.pedFile >> entry.infoFile) entries.push_back(entry);
  in.close();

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
  int nAdded = 0;
  const int checked = AddSNPs(ped, info, nAdded, name);
  if (checked != ADD_DONE || nAdded == 0) return checked;
  const int stored = AddPedInfo(ped, nAdded);
  if (stored != ADD_DONE) return stored;
  SetAllelesInOrder(snp, snp.size() - static_cast<size_t>(nAdded));
  std::stable_sort(snp.begin(), snp.end(), CSnpLess());
  return ADD_DONE;
}

// Checks that every record of ped names a sample of the panel and that there
// are as many records as samples (a record counts when its line is read to
// its line feed), then appends the SNPs of info, on sequence `name`, without
// genotypes. nAdded receives the number appended. Returns 1 when ped cannot
// be opened and 2 on an unknown sample, before anything changes; 0 otherwise.
int CSnpPanel::AddSNPs(std::string ped, std::string info, int& nAdded, std::string name) {
  std::ifstream pedIn;
  if (!reader::OpenForReading(pedIn, ped)) return ADD_PED_UNREADABLE;
  int nSamples = 0;
  linkage::PedigreeItems items;
  std::string restOfLine;
  while (pedIn.good()) {
    if (!linkage::ReadPedigreeItems(pedIn, items) || !std::getline(pedIn, restOfLine)) break;
    if (sample.find(SampleKey(items.familyID, items.individualID)) == sample.end())
      return ADD_UNKNOWN_SAMPLE;
    ++nSamples;
  }
  pedIn.close();
  Require((unsigned int)nSamples == sample.size(), "(unsigned int)nSamples == sample.size()");

  std::ifstream infoIn;
  if (!reader::OpenForReading(infoIn, info)) throw CFailure(linkage::InfoOpenFailure(info));
  nAdded = linkage::AppendInfoRecords(infoIn, name, snp);
  infoIn.close();
  if (snp.empty()) throw CFailure(linkage::INVALID_INFO_FILE);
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
  const size_t sampleCount = sample.size();
  size_t genoLength = sampleCount;
  for (const auto& entry : sample)
    genoLength = std::max(genoLength, static_cast<size_t>(entry.second.index) + 1);
  const size_t firstNew = snp.size() - static_cast<size_t>(nAdded);
  for (size_t k = firstNew; k < snp.size(); ++k) snp[k].geno.assign(genoLength, CGenotype());

  std::ifstream in(ped);
  linkage::PedigreeItems items;
  for (size_t r = 0; r < sampleCount; ++r) {
    if (!linkage::ReadPedigreeItems(in, items)) continue;
    for (size_t k = firstNew; k < snp.size(); ++k) linkage::ReadAllelePair(in, snp[k].geno[r]);
  }
  in.close();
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
