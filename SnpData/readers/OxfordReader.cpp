// Reader of phased-haplotype panels in the Oxford layout: a SNP file of a
// three-item header and (position, allele code, allele code) per SNP, and a
// haplotype file of two lines per sample, each one allele code per SNP. Each
// file is read fast from memory when all its items are plain, and by stream
// extraction otherwise.
#include <cinttypes>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "SnpData/readers/FastTokens.h"
#include "SnpData/readers/PhasedPanelFiles.h"
#include "SnpData/records/AlleleCount.h"
#include "SnpData/SnpData.h"

namespace orvsnp {

namespace {

// Oxford files code alleles 0/1; '0' is the missing allele of the records,
// so it is stored as '2'.
const char OXFORD_ZERO_CODE = '0';
const char STORED_ZERO_CODE = '2';

const std::uint64_t MAX_POSITION = std::numeric_limits<std::int64_t>::max();

using fast::Scan;

char StoredOxfordAllele(char allele) {
  return allele == OXFORD_ZERO_CODE ? STORED_ZERO_CODE : allele;
}

// Oxford SNPs are named after their position.
std::string OxfordSnpName(std::int64_t pos) {
  char name[64];
  std::snprintf(name, sizeof name, "SNP.No.%" PRId64, pos);
  return name;
}

// A record of the SNP file with its position; the allele codes of the SNP
// file are not kept.
HaplotypeData OxfordRecord(std::int64_t pos) {
  HaplotypeData record;
  record.pos = pos;
  record.snpID = OxfordSnpName(pos);
  record.isTarget = 1;
  record.isPredictor = 1;
  return record;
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
  SetAllelesInOrder(haplo);
}

// Replaces haplo by one record per SNP of the file, named after its position
// and flagged as both target and predictor. The header is a word and two
// one-character items. Reading stops at the first item that does not read.
void CSnpPanel::ReadOxfordInfoFile(std::string infoFile) {
  if (!phased::ReadOxfordInfoFileFast(*this, infoFile))
    phased::ReadOxfordInfoFileStream(*this, infoFile);
}

// Fills the haps of the records in haplo. The sample count is half the line
// count, rounded down; every allele of those samples must be there, so input
// that ends early fails.
void CSnpPanel::ReadOxfordPedFile(std::string hapsFile) {
  if (!phased::ReadOxfordPedFileFast(*this, hapsFile))
    phased::ReadOxfordPedFileStream(*this, hapsFile);
}

namespace phased {

void ReadOxfordInfoFileStream(CSnpPanel& panel, const std::string& infoFile) {
  panel.haplo.clear();
  std::ifstream in;
  if (!reader::OpenForReading(in, infoFile)) throw CFailure(reader::InfoOpenFailure(infoFile));
  std::string headerWord;
  char headerCode1, headerCode2;
  in >> headerWord >> headerCode1 >> headerCode2;
  while (in.good()) {
    std::int64_t pos = 0;
    char code1, code2;
    in >> pos >> code1 >> code2;
    if (in.fail()) break;
    panel.haplo.push_back(OxfordRecord(pos));
  }
  in.close();
  if (panel.haplo.empty()) throw CFailure(reader::INVALID_INFO_FILE);
}

// Positions are plain as digits alone within the range of their type. A
// header or record cut short by the end of the file ends the reading.
bool ReadOxfordInfoFileFast(CSnpPanel& panel, const std::string& infoFile) {
  const fast::CFileView file(infoFile);
  if (!file.IsMapped()) return false;
  panel.haplo.clear();
  fast::CPlainCursor cursor(file.Begin(), file.End());
  const char* headerWord = nullptr;
  std::size_t headerWordLength = 0;
  char headerCode1, headerCode2;
  Scan scan = cursor.Item(headerWord, headerWordLength);
  if (scan == Scan::kRead) scan = cursor.Char(headerCode1);
  if (scan == Scan::kRead) scan = cursor.Char(headerCode2);
  while (scan == Scan::kRead) {
    std::uint64_t pos = 0;
    char code1, code2;
    scan = cursor.Unsigned<MAX_POSITION>(pos);
    if (scan == Scan::kRead) scan = cursor.Char(code1);
    if (scan == Scan::kRead) scan = cursor.Char(code2);
    if (scan == Scan::kRead) panel.haplo.push_back(OxfordRecord(static_cast<std::int64_t>(pos)));
  }
  return scan == Scan::kEnd && !panel.haplo.empty();
}

void ReadOxfordPedFileStream(CSnpPanel& panel, const std::string& hapsFile) {
  const std::size_t sampleCount = CountHapsFileLines(hapsFile) / 2;
  std::ifstream in;
  OpenHapsFile(hapsFile, in);
  SizeHaplotypes(panel.haplo, sampleCount);
  for (std::size_t j = 0; j < sampleCount; ++j) {
    ReadOxfordChromosome(in, panel.haplo, j, true);
    ReadOxfordChromosome(in, panel.haplo, j, false);
  }
  in.close();
}

// Read by chunks in parallel or in one pass; the one pass reads both
// chromosomes of a sample as one run of alleles.
bool ReadOxfordPedFileFast(CSnpPanel& panel, const std::string& hapsFile) {
  const fast::CFileView file(hapsFile);
  if (!file.IsMapped()) return false;
  const std::size_t recordCount = panel.haplo.size();
  const auto scanLine = [recordCount](fast::CPlainCursor& cursor, char* alleles) {
    return cursor.Chars(alleles, recordCount) == Scan::kRead;
  };
  if (ReadHaplotypeChunks(panel.haplo, file, OXFORD_ZERO_CODE, STORED_ZERO_CODE, scanLine))
    return true;

  const std::size_t sampleCount = fast::CountLines(file) / 2;
  SizeHaplotypes(panel.haplo, sampleCount);
  const std::vector<Haplotype*> columns = HaplotypeColumns(panel.haplo);
  CHaplotypeBlock block(columns, 0, OXFORD_ZERO_CODE, STORED_ZERO_CODE);
  const std::size_t rowBytes = 2 * recordCount;
  fast::CPlainCursor cursor(file.Begin(), file.End());
  for (std::size_t j = 0; j < sampleCount; ++j) {
    if (cursor.Chars(block.NextRow(), rowBytes) != Scan::kRead) return false;
    block.RowDone();
    file.ReleaseBefore(cursor.Position());
  }
  block.Write(false);
  return true;
}

}  // namespace phased
}  // namespace orvsnp
