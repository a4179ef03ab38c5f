// Reader of phased-haplotype panels in the Oxford layout: a SNP file of a
// three-item header and (position, allele code, allele code) per SNP, and a
// haplotype file of two lines per sample, each one allele code per SNP.
#include <cinttypes>
#include <cstddef>
#include <cstdio>
#include <fstream>
#include <string>

#include "PhasedPanelFiles.h"
#include "SnpData.h"

namespace orvsnp {

namespace {

// Oxford files code alleles 0/1; '0' is the missing allele of the records,
// so it is stored as '2'.
const char OXFORD_ZERO_CODE = '0';
const char STORED_ZERO_CODE = '2';

char StoredOxfordAllele(char allele) { return allele == OXFORD_ZERO_CODE ? STORED_ZERO_CODE : allele; }

// Oxford SNPs are named after their position.
std::string OxfordSnpName(std::int64_t pos) {
  char name[64];
  std::snprintf(name, sizeof name, "SNP.No.%" PRId64, pos);
  return name;
}

// Reads one chromosome's line: one allele per record, stored as hap1 or hap2
// of entry sampleIndex.
void ReadOxfordChromosome(std::ifstream& in, std::vector<HaplotypeData>& haplo,
                          std::size_t sampleIndex, bool firstChromosome) {
  for (HaplotypeData& record : haplo) {
    char allele;
    if (!(in >> allele)) throw CFailure(reader::PED_INFO_MISMATCH);
    Haplotype& entry = record.haps[sampleIndex];
    (firstChromosome ? entry.hap1 : entry.hap2) = StoredOxfordAllele(allele);
  }
}

}  // namespace

void CSnpPanel::OxfordRead(std::string hapsFile, std::string infoFile) {
  ReadOxfordInfoFile(infoFile);
  ReadOxfordPedFile(hapsFile);
  for (HaplotypeData& record : haplo) record.SetAlleles();
}

// Replaces haplo by one record per SNP of the file, named after its position
// and flagged as both target and predictor. The header is a word and two
// one-character items. Reading stops at the first item that does not read.
void CSnpPanel::ReadOxfordInfoFile(std::string infoFile) {
  haplo.clear();
  std::ifstream in(infoFile);
  if (!in.is_open()) throw CFailure(reader::InfoOpenFailure(infoFile));
  std::string headerWord;
  char headerCode1, headerCode2;
  in >> headerWord >> headerCode1 >> headerCode2;
  while (in.good()) {
    HaplotypeData record;
    char code1, code2;
    in >> record.pos >> code1 >> code2;
    if (in.fail()) break;
    record.snpID = OxfordSnpName(record.pos);
    record.isTarget = 1;
    record.isPredictor = 1;
    haplo.push_back(record);
  }
  in.close();
  if (haplo.empty()) throw CFailure(reader::INVALID_INFO_FILE);
}

// Fills the haps of the records in haplo. The sample count is half the line
// count, rounded down; every allele of those samples must be there, so input
// that ends early fails.
void CSnpPanel::ReadOxfordPedFile(std::string hapsFile) {
  const std::size_t sampleCount = phased::CountHapsFileLines(hapsFile) / 2;
  std::ifstream in;
  phased::OpenHapsFile(hapsFile, in);
  phased::SizeHaplotypes(haplo, sampleCount);
  for (std::size_t j = 0; j < sampleCount; ++j) {
    ReadOxfordChromosome(in, haplo, j, true);
    ReadOxfordChromosome(in, haplo, j, false);
  }
  in.close();
}

}  // namespace orvsnp
