// Reader of linkage-format panels: SNPs and positions from an .info file,
// samples and genotypes from a .ped file.
#include <algorithm>
#include <fstream>
#include <string>
#include <utility>

#include "LinkageTokens.h"
#include "SnpData.h"

namespace orvsnp {

namespace {

// Genotypes are kept as three one-byte fields per sample and SNP.
static_assert(sizeof(CGenotype) == 3, "a genotype takes three bytes");

const char* const DEFAULT_PANEL_NAME = "NA";

}  // namespace

void CSnpPanel::Read(std::string ped, std::string info) {
  Read(std::move(ped), std::move(info), DEFAULT_PANEL_NAME);
}

// Reads the pair, derives every SNP's alleles and minor-allele frequency and
// sorts the SNPs by CSnpLess; each SNP's genotypes move with it.
void CSnpPanel::Read(std::string ped, std::string info, std::string name) {
  ReadInfoFile(info, name);
  ReadPedFile(ped);
  for (CSnpData& record : snp) record.SetAlleles();
  std::stable_sort(snp.begin(), snp.end(), CSnpLess());
}

// Replaces snp by the records of the .info file, in file order, each on
// sequence `name` and without genotypes. Reading stops silently at the first
// record that cannot be read in full.
void CSnpPanel::ReadInfoFile(std::string info, std::string name) {
  snp.clear();
  std::ifstream in(info);
  if (!in.is_open()) throw CFailure(linkage::InfoOpenFailure(info));
  linkage::AppendInfoRecords(in, name, snp);
  in.close();
  if (snp.empty()) throw CFailure(linkage::INVALID_INFO_FILE);
}

// Replaces sample by the records of the .ped file and stores their genotypes
// into the SNPs of snp, whose columns follow snp's current (.info) order.
// Every geno vector gets one no-call entry per line of the file before the
// first code is stored; record j fills entry j. A repeated (family, individual)
// key keeps the sample stored first; the repeat's genotypes still fill their
// entry, which no sample points to.
// Precondition: snp holds the SNPs of the matching .info file.
void CSnpPanel::ReadPedFile(std::string ped) {
  sample.clear();

  std::ifstream in(ped);
  if (!in.is_open()) throw CFailure(reader::PedOpenFailure(ped));
  const size_t lineCount = reader::CountLines(in);
  in.close();

  for (CSnpData& record : snp) record.geno.assign(lineCount, CGenotype());

  in.open(ped);
  if (!in.is_open()) throw CFailure(reader::PedOpenFailure(ped));
  linkage::PedigreeItems items;
  for (size_t j = 0; j < lineCount; ++j) {
    // Once the input runs out the stream stays failed and no record follows.
    if (!linkage::ReadPedigreeItems(in, items)) continue;
    const int sampleIndex = static_cast<int>(j);
    sample.emplace(SampleKey(items.familyID, items.individualID),
                   CSampleData(items.familyID, items.individualID, items.fatherID, items.motherID,
                               items.sex, items.phenotype, sampleIndex));
    for (CSnpData& record : snp) linkage::ReadAllelePair(in, record.geno[j]);
  }
  in.close();
  if (sample.empty()) throw CFailure(reader::INVALID_PED_FILE);
}

}  // namespace orvsnp
