// Reader of phased-haplotype panels in the Broad layout: a SNP file of
// (name, position, target flag, predictor flag) and a haplotype file of two
// lines per sample, each a label, a one-character field and one allele
// character per SNP. Each file is read fast from memory when all its items
// are plain, and by stream extraction otherwise.
#include <cstddef>
#include <cstdint>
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

// Broad files write a missing allele as 'h'.
const char BROAD_MISSING_ALLELE = 'h';
const char MISSING_ALLELE = '0';

const std::uint64_t MAX_POSITION = std::numeric_limits<std::int64_t>::max();
const std::uint64_t MAX_FLAG = std::numeric_limits<std::int32_t>::max();

using fast::Scan;

char StoredBroadAllele(char allele) {
  return allele == BROAD_MISSING_ALLELE ? MISSING_ALLELE : allele;
}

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

// The same from memory, into a row of one character per record: false where
// the stream reading fails (the input ends) or an item is not plain.
bool ScanBroadChromosome(fast::CPlainCursor& cursor, char* alleles, std::size_t recordCount) {
  char field;
  return cursor.Char(field) == Scan::kRead && cursor.Chars(alleles, recordCount) == Scan::kRead;
}

}  // namespace

void CSnpPanel::BroadRead(std::string hapsFile, std::string infoFile) {
  ReadBroadInfoFile(infoFile);
  ReadBroadPedFile(hapsFile);
  SetAllelesInOrder(haplo);
}

// Replaces haplo by one record per SNP of the file. Reading stops at the
// first item that does not read (end of file or a malformed item); the
// records before it are kept.
void CSnpPanel::ReadBroadInfoFile(std::string infoFile) {
  if (!phased::ReadBroadInfoFileFast(*this, infoFile))
    phased::ReadBroadInfoFileStream(*this, infoFile);
}

// Fills the haps of the records in haplo. The sample count is half the line
// count, rounded down; line breaks matter for nothing else, so a short line
// takes its missing alleles from the next one. Input that ends where a label
// is expected leaves the remaining samples missing; input that ends where a
// field or an allele is expected fails.
void CSnpPanel::ReadBroadPedFile(std::string hapsFile) {
  if (!phased::ReadBroadPedFileFast(*this, hapsFile))
    phased::ReadBroadPedFileStream(*this, hapsFile);
}

namespace phased {

void ReadBroadInfoFileStream(CSnpPanel& panel, const std::string& infoFile) {
  panel.haplo.clear();
  std::ifstream in;
  if (!reader::OpenForReading(in, infoFile)) throw CFailure(reader::InfoOpenFailure(infoFile));
  while (in.good()) {
    HaplotypeData record;
    in >> record.snpID >> record.pos >> record.isTarget >> record.isPredictor;
    if (in.fail()) break;
    panel.haplo.push_back(record);
  }
  in.close();
  if (panel.haplo.empty()) throw CFailure(reader::INVALID_INFO_FILE);
}

// Positions and flags are plain as digits alone within their types' range.
// A record cut short by the end of the file ends the reading.
bool ReadBroadInfoFileFast(CSnpPanel& panel, const std::string& infoFile) {
  const fast::CFileView file(infoFile);
  if (!file.IsMapped()) return false;
  panel.haplo.clear();
  fast::CPlainCursor cursor(file.Begin(), file.End());
  for (;;) {
    HaplotypeData record;
    std::uint64_t pos = 0, isTarget = 0, isPredictor = 0;
    Scan scan = cursor.Item(record.snpID);
    if (scan == Scan::kRead) scan = cursor.Unsigned<MAX_POSITION>(pos);
    if (scan == Scan::kRead) scan = cursor.Unsigned<MAX_FLAG>(isTarget);
    if (scan == Scan::kRead) scan = cursor.Unsigned<MAX_FLAG>(isPredictor);
    if (scan == Scan::kEnd) break;
    if (scan == Scan::kNotPlain) return false;
    record.pos = static_cast<std::int64_t>(pos);
    record.isTarget = static_cast<std::int32_t>(isTarget);
    record.isPredictor = static_cast<std::int32_t>(isPredictor);
    panel.haplo.push_back(std::move(record));
  }
  return !panel.haplo.empty();
}

void ReadBroadPedFileStream(CSnpPanel& panel, const std::string& hapsFile) {
  const std::size_t sampleCount = CountHapsFileLines(hapsFile) / 2;
  std::ifstream in;
  OpenHapsFile(hapsFile, in);
  SizeHaplotypes(panel.haplo, sampleCount);
  for (std::size_t j = 0; j < sampleCount; ++j) {
    std::string label;
    if (!(in >> label)) continue;
    ReadBroadChromosome(in, panel.haplo, j, true);
    if (!(in >> label)) continue;
    ReadBroadChromosome(in, panel.haplo, j, false);
  }
  in.close();
}

// Labels are skipped as plain items; the end of the file where a label is
// expected ends the reading, as in the stream reading. The alleles of a
// block of samples are gathered in rows, one per sample holding its first
// chromosome's alleles, then its second's, and then written record by
// record; a sample whose second label is missing gets its hap1 only.
bool ReadBroadPedFileFast(CSnpPanel& panel, const std::string& hapsFile) {
  const fast::CFileView file(hapsFile);
  if (!file.IsMapped()) return false;
  const std::size_t recordCount = panel.haplo.size();
  const auto scanLine = [recordCount](fast::CPlainCursor& cursor, char* alleles) {
    const char* label = nullptr;
    std::size_t labelLength = 0;
    return cursor.Item(label, labelLength) == Scan::kRead &&
           ScanBroadChromosome(cursor, alleles, recordCount);
  };
  if (ReadHaplotypeChunks(panel.haplo, file, BROAD_MISSING_ALLELE, MISSING_ALLELE, scanLine))
    return true;

  const std::size_t sampleCount = fast::CountLines(file) / 2;
  SizeHaplotypes(panel.haplo, sampleCount);
  const std::vector<Haplotype*> columns = HaplotypeColumns(panel.haplo);
  CHaplotypeBlock block(columns, 0, BROAD_MISSING_ALLELE, MISSING_ALLELE);
  fast::CPlainCursor cursor(file.Begin(), file.End());
  const char* label = nullptr;
  std::size_t labelLength = 0;
  for (std::size_t j = 0; j < sampleCount; ++j) {
    char* const row = block.NextRow();
    Scan scan = cursor.Item(label, labelLength);
    if (scan == Scan::kEnd) break;
    if (scan == Scan::kNotPlain) return false;
    if (!ScanBroadChromosome(cursor, row, recordCount)) return false;
    scan = cursor.Item(label, labelLength);
    if (scan == Scan::kNotPlain) return false;
    if (scan == Scan::kEnd) {
      block.Write(true);
      return true;
    }
    if (!ScanBroadChromosome(cursor, row + recordCount, recordCount)) return false;
    block.RowDone();
    file.ReleaseBefore(cursor.Position());
  }
  block.Write(false);
  return true;
}

}  // namespace phased
}  // namespace orvsnp
