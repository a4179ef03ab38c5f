// Reader of phased-haplotype panels in the Broad layout: a SNP file of
// (name, position, target flag, predictor flag) and a haplotype file of two
// lines per sample, each a label, a one-character field and one allele
// character per SNP.
#include <cstddef>
#include <fstream>
#include <string>

#include "PhasedPanelFiles.h"
#include "SnpData.h"

namespace orvsnp {

namespace {

// Broad files write a missing allele as 'h'.
const char BROAD_MISSING_ALLELE = 'h';
const char MISSING_ALLELE = '0';

char StoredBroadAllele(char allele) { return allele == BROAD_MISSING_ALLELE ? MISSING_ALLELE : allele; }

// Reads one chromosome's line after its label: the one-character field, then
// one allele per record, stored as hap1 or hap2 of entry sampleIndex.
void ReadBroadChromosome(std::ifstream& in, std::vector<HaplotypeData>& haplo,
                         std::size_t sampleIndex, bool firstChromosome) {
  char field;
  if (!(in >> field)) throw CFailure(reader::PED_INFO_MISMATCH);
  for (HaplotypeData& record : haplo) {
    char allele;
    if (!(in >> allele)) throw CFailure(reader::PED_INFO_MISMATCH);
    Haplotype& entry = record.haps[sampleIndex];
    (firstChromosome ? entry.hap1 : entry.hap2) = StoredBroadAllele(allele);
  }
}

}  // namespace

void CSnpPanel::BroadRead(std::string hapsFile, std::string infoFile) {
  ReadBroadInfoFile(infoFile);
  ReadBroadPedFile(hapsFile);
  for (HaplotypeData& record : haplo) record.SetAlleles();
}

// Replaces haplo by one record per SNP of the file. Reading stops at the
// first item that does not read (end of file or a malformed item); the
// records before it are kept.
void CSnpPanel::ReadBroadInfoFile(std::string infoFile) {
  haplo.clear();
  std::ifstream in(infoFile);
  if (!in.is_open()) throw CFailure(reader::InfoOpenFailure(infoFile));
  while (in.good()) {
    HaplotypeData record;
    in >> record.snpID >> record.pos >> record.isTarget >> record.isPredictor;
    if (in.fail()) break;
    haplo.push_back(record);
  }
  in.close();
  if (haplo.empty()) throw CFailure(reader::INVALID_INFO_FILE);
}

// Fills the haps of the records in haplo. The sample count is half the line
// count, rounded down; line breaks matter for nothing else, so a short line
// takes its missing alleles from the next one. Input that ends where a label
// is expected leaves the remaining samples missing; input that ends where a
// field or an allele is expected fails.
void CSnpPanel::ReadBroadPedFile(std::string hapsFile) {
  const std::size_t sampleCount = phased::CountHapsFileLines(hapsFile) / 2;
  std::ifstream in;
  phased::OpenHapsFile(hapsFile, in);
  phased::SizeHaplotypes(haplo, sampleCount);
  for (std::size_t j = 0; j < sampleCount; ++j) {
    std::string label;
    if (!(in >> label)) continue;
    ReadBroadChromosome(in, haplo, j, true);
    if (!(in >> label)) continue;
    ReadBroadChromosome(in, haplo, j, false);
  }
  in.close();
}

}  // namespace orvsnp
