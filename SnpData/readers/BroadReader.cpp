// Reader of phased-haplotype panels in the Broad layout: a SNP file of
// (name, position, target flag, predictor flag) and a haplotype file of two
// lines per sample, each a label, a one-character field and one allele
// character per SNP. Each file is read fast from memory when all its items
// are plain, and by stream extraction otherwise.
#include <cstddef>
#include <cstdint>
#include <istream>
#include <limits>
#include <string>
#include <vector>

#include "SnpData/bytes/FastTokens.h"
#include "SnpData/readers/PhasedPanelFiles.h"
#include "SnpData/records/AlleleCount.h"
#include "SnpData/SnpData.h"

namespace orvsnp {

namespace {

// Broad files write a missing allele as 'h'.
const char BROAD_MISSING_ALLELE = 'h';

const std::uint64_t MAX_POSITION = std::numeric_limits<std::int64_t>::max();
const std::uint64_t MAX_FLAG = std::numeric_limits<std::int32_t>::max();

using fast::Scan;
using phased::SampleScan;

char StoredBroadAllele(char allele) {
  return allele == BROAD_MISSING_ALLELE ? MISSING_ALLELE : allele;
}

// Reads one chromosome's line after its label: the one-character field, then
// one allele per record, stored as hap1 or hap2 of entry sampleIndex.
void ReadBroadChromosome(const fast::CFileView& file, std::istream& in,
                         std::vector<HaplotypeData>& haplo, std::size_t sampleIndex,
                         bool firstChromosome) {
  char field;
  if (!(in >> field))
    phased::FailHaplotypesEnd(file, sampleIndex, firstChromosome, "the one-character field");
  for (HaplotypeData& record : haplo) {
    char allele;
    if (!(in >> allele))
      phased::FailHaplotypesEnd(file, sampleIndex, firstChromosome,
                                "the allele of SNP " + record.snpID);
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

const phased::PhasedLayout BROAD_LAYOUT = {
    phased::ReadBroadInfoFileFast, phased::ReadBroadInfoFileStream,
    phased::ReadBroadPedFileFast, phased::ReadBroadPedFileStream};

void CSnpPanel::BroadRead(std::string hapsFile, std::string infoFile) {
  phased::ReadPhasedPanel(*this, BROAD_LAYOUT, hapsFile, infoFile);
}

// Replaces haplo by one record per SNP of the file. Reading stops at the
// first item that does not read (end of file or a malformed item); the
// records before it are kept.
void CSnpPanel::ReadBroadInfoFile(std::string infoFile) {
  phased::ReadPhasedInfoFile(*this, BROAD_LAYOUT, infoFile);
}

// Fills the haps of the records in haplo. The sample count is half the line
// count, rounded down; line breaks matter for nothing else, so a short line
// takes its missing alleles from the next one. Input that ends where a label
// is expected leaves the remaining samples missing; input that ends where a
// field or an allele is expected fails.
void CSnpPanel::ReadBroadPedFile(std::string hapsFile) {
  phased::ReadPhasedHapsFile(*this, BROAD_LAYOUT, hapsFile);
}

namespace phased {

void ReadBroadInfoFileStream(CSnpPanel& panel, const fast::CFileView& file) {
  panel.haplo.clear();
  file.RefuseNulBytes();
  input::CByteStream in(file);
  const char* stop = nullptr;
  while (in.good()) {
    in >> std::ws;
    const char* start = in.Position();
    HaplotypeData record;
    in >> record.snpID >> record.pos >> record.isTarget >> record.isPredictor;
    if (in.fail()) {
      if (start != file.End()) stop = start;
      break;
    }
    panel.haplo.push_back(record);
  }
  reader::EndSnpFileReading(file, stop, panel.haplo.size(), "a name, a position and two flags");
}


// Positions and flags are plain as digits alone within their types' range.
// A record cut short by the end of the file is left to the stream reading,
// which warns of it.
bool ReadBroadInfoFileFast(CSnpPanel& panel, const fast::CFileView& file) {
  file.RefuseNulBytes();
  panel.haplo.clear();
  fast::CPlainCursor cursor(file.Begin(), file.End());
  for (;;) {
    HaplotypeData record;
    std::uint64_t pos = 0, isTarget = 0, isPredictor = 0;
    Scan scan = cursor.Item(record.snpID);
    if (scan == Scan::kEnd) break;
    if (scan == Scan::kRead) scan = cursor.Unsigned<MAX_POSITION>(pos);
    if (scan == Scan::kRead) scan = cursor.Unsigned<MAX_FLAG>(isTarget);
    if (scan == Scan::kRead) scan = cursor.Unsigned<MAX_FLAG>(isPredictor);
    if (scan != Scan::kRead) return false;
    record.pos = static_cast<std::int64_t>(pos);
    record.isTarget = static_cast<std::int32_t>(isTarget);
    record.isPredictor = static_cast<std::int32_t>(isPredictor);
    panel.haplo.push_back(std::move(record));
  }
  return !panel.haplo.empty();
}

void ReadBroadPedFileStream(CSnpPanel& panel, const fast::CFileView& file) {
  const std::size_t sampleCount = fast::CountLines(file) / 2;
  input::CByteStream in(file);
  SizeHaplotypes(panel.haplo, sampleCount);
  for (std::size_t j = 0; j < sampleCount; ++j) {
    std::string label;
    if (!(in >> label)) break;
    ReadBroadChromosome(file, in, panel.haplo, j, true);
    if (!(in >> label)) break;
    ReadBroadChromosome(file, in, panel.haplo, j, false);
  }
}

// Labels are skipped as plain items; the end of the file where a label is
// expected ends the reading, as in the stream reading. The alleles of a
// block of samples are gathered in rows, one per sample holding its first
// chromosome's alleles, then its second's, and then written record by
// record; a sample whose second label is missing gets its hap1 only.
bool ReadBroadPedFileFast(CSnpPanel& panel, const fast::CFileView& file) {
  const std::size_t recordCount = panel.haplo.size();
  const auto scanLine = [recordCount](fast::CPlainCursor& cursor, char* alleles) {
    const char* label = nullptr;
    std::size_t labelLength = 0;
    return cursor.Item(label, labelLength) == Scan::kRead &&
           ScanBroadChromosome(cursor, alleles, recordCount);
  };
  // A label, a blank, the field and one allele per record.
  const std::size_t minimumLineBytes = recordCount + 3;
  if (ReadHaplotypeChunks(panel.haplo, file, BROAD_MISSING_ALLELE, MISSING_ALLELE,
                          minimumLineBytes, scanLine))
    return true;

  const std::size_t sampleCount = fast::CountLines(file) / 2;
  SizeHaplotypes(panel.haplo, sampleCount);
  const auto scanSample = [recordCount](fast::CPlainCursor& cursor, char* row) {
    const char* label = nullptr;
    std::size_t labelLength = 0;
    Scan scan = cursor.Item(label, labelLength);
    if (scan == Scan::kEnd) return SampleScan::kFileEnd;
    if (scan == Scan::kNotPlain || !ScanBroadChromosome(cursor, row, recordCount))
      return SampleScan::kNotPlain;
    scan = cursor.Item(label, labelLength);
    if (scan == Scan::kEnd) return SampleScan::kFirstChromosomeOnly;
    if (scan == Scan::kNotPlain || !ScanBroadChromosome(cursor, row + recordCount, recordCount))
      return SampleScan::kNotPlain;
    return SampleScan::kWhole;
  };
  return ReadHaplotypesInOnePass(panel.haplo, file, sampleCount, BROAD_MISSING_ALLELE,
                                 MISSING_ALLELE, scanSample);
}

bool ReadBroadInfoFileFast(CSnpPanel& panel, const std::string& infoFile) {
  return ReadInfoPath(ReadBroadInfoFileFast, panel, infoFile);
}
void ReadBroadInfoFileStream(CSnpPanel& panel, const std::string& infoFile) {
  ReadInfoPath(ReadBroadInfoFileStream, panel, infoFile);
}
bool ReadBroadPedFileFast(CSnpPanel& panel, const std::string& hapsFile) {
  return ReadHapsPath(ReadBroadPedFileFast, panel, hapsFile);
}
void ReadBroadPedFileStream(CSnpPanel& panel, const std::string& hapsFile) {
  ReadHapsPath(ReadBroadPedFileStream, panel, hapsFile);
}

}  // namespace phased
}  // namespace orvsnp
