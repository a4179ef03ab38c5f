// Reader of phased-haplotype panels in the Oxford layout: a SNP file of a
// three-item header and (position, allele code, allele code) per SNP, and a
// haplotype file of two lines per sample, each one allele code per SNP. Each
// file is read fast from memory when all its items are plain, and by stream
// extraction otherwise.
#include <cinttypes>
#include <cstddef>
#include <cstdint>
#include <cstdio>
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

// Oxford files code alleles 0/1; '0' is the missing allele of the records,
// so it is stored as '2'.
const char OXFORD_ZERO_CODE = '0';
const char STORED_ZERO_CODE = '2';

const std::uint64_t MAX_POSITION = std::numeric_limits<std::int64_t>::max();

using fast::Scan;
using phased::SampleScan;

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
void ReadOxfordChromosome(const fast::CFileView& file, std::istream& in,
                          std::vector<HaplotypeData>& haplo, std::size_t sampleIndex,
                          bool firstChromosome) {
  for (HaplotypeData& record : haplo) {
    char allele;
    if (!(in >> allele))
      phased::FailHaplotypesEnd(file, sampleIndex, firstChromosome,
                                "the allele of SNP " + record.snpID);
    Haplotype& entry = record.haps[sampleIndex];
    (firstChromosome ? entry.hap1 : entry.hap2) = StoredOxfordAllele(allele);
  }
}

// Sizes the records for the samples of a haplotype file of lineCount lines.
// Every allele of them is mandatory, one byte each at least: a file too
// small for them (blank lines, say) fails as the reading would, when its
// input ends, but before any room is taken for them.
std::size_t SizeOxfordSamples(const fast::CFileView& file, std::vector<HaplotypeData>& haplo,
                              std::size_t lineCount) {
  const std::size_t sampleCount = lineCount / 2;
  if (!haplo.empty() && sampleCount > file.Size() / (2 * haplo.size()))
    file.FailAt(reader::PED_INFO_MISMATCH, file.Size() != 0 ? file.End() - 1 : file.End(),
                "the file ends before the alleles of its " + std::to_string(sampleCount) +
                    " samples (two lines each, one allele per SNP) are read");
  phased::SizeHaplotypes(haplo, sampleCount);
  return sampleCount;
}

}  // namespace

const phased::PhasedLayout OXFORD_LAYOUT = {
    phased::ReadOxfordInfoFileFast, phased::ReadOxfordInfoFileStream,
    phased::ReadOxfordPedFileFast, phased::ReadOxfordPedFileStream};

void CSnpPanel::OxfordRead(std::string hapsFile, std::string infoFile) {
  phased::ReadPhasedPanel(*this, OXFORD_LAYOUT, hapsFile, infoFile);
}

// Replaces haplo by one record per SNP of the file, named after its position
// and flagged as both target and predictor. The header is a word and two
// one-character items. Reading stops at the first item that does not read.
void CSnpPanel::ReadOxfordInfoFile(std::string infoFile) {
  phased::ReadPhasedInfoFile(*this, OXFORD_LAYOUT, infoFile);
}

// Fills the haps of the records in haplo. The sample count is half the line
// count, rounded down; every allele of those samples must be there, so input
// that ends early fails.
void CSnpPanel::ReadOxfordPedFile(std::string hapsFile) {
  phased::ReadPhasedHapsFile(*this, OXFORD_LAYOUT, hapsFile);
}

namespace phased {

void ReadOxfordInfoFileStream(CSnpPanel& panel, const fast::CFileView& file) {
  panel.haplo.clear();
  file.RefuseNulBytes();
  input::CByteStream in(file);
  const char* stop = nullptr;
  std::string headerWord;
  char headerCode1, headerCode2;
  in >> headerWord >> headerCode1 >> headerCode2;
  while (in.good()) {
    in >> std::ws;
    const char* start = in.Position();
    std::int64_t pos = 0;
    char code1, code2;
    in >> pos >> code1 >> code2;
    if (in.fail()) {
      if (start != file.End()) stop = start;
      break;
    }
    panel.haplo.push_back(OxfordRecord(pos));
  }
  reader::EndSnpFileReading(file, stop, panel.haplo.size(), "a position and two allele codes");
}


// Positions are plain as digits alone within the range of their type. A
// header cut short by the end of the file ends the reading; a record cut
// short is left to the stream reading, which warns of it.
bool ReadOxfordInfoFileFast(CSnpPanel& panel, const fast::CFileView& file) {
  file.RefuseNulBytes();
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
    if (scan != Scan::kRead) break;
    scan = cursor.Char(code1);
    if (scan == Scan::kRead) scan = cursor.Char(code2);
    if (scan != Scan::kRead) return false;
    panel.haplo.push_back(OxfordRecord(static_cast<std::int64_t>(pos)));
  }
  return scan == Scan::kEnd && !panel.haplo.empty();
}

void ReadOxfordPedFileStream(CSnpPanel& panel, const fast::CFileView& file) {
  const std::size_t sampleCount = SizeOxfordSamples(file, panel.haplo, fast::CountLines(file));
  input::CByteStream in(file);
  for (std::size_t j = 0; j < sampleCount; ++j) {
    ReadOxfordChromosome(file, in, panel.haplo, j, true);
    ReadOxfordChromosome(file, in, panel.haplo, j, false);
  }
}

// Read by chunks in parallel or in one pass; the one pass reads both
// chromosomes of a sample as one run of alleles.
bool ReadOxfordPedFileFast(CSnpPanel& panel, const fast::CFileView& file) {
  const std::size_t recordCount = panel.haplo.size();
  const auto scanLine = [recordCount](fast::CPlainCursor& cursor, char* alleles) {
    return cursor.Chars(alleles, recordCount) == Scan::kRead;
  };
  if (ReadHaplotypeChunks(panel.haplo, file, OXFORD_ZERO_CODE, STORED_ZERO_CODE, recordCount,
                          scanLine))
    return true;

  const std::size_t sampleCount = SizeOxfordSamples(file, panel.haplo, fast::CountLines(file));
  const std::size_t rowBytes = 2 * recordCount;
  const auto scanSample = [rowBytes](fast::CPlainCursor& cursor, char* row) {
    return cursor.Chars(row, rowBytes) == Scan::kRead ? SampleScan::kWhole : SampleScan::kNotPlain;
  };
  return ReadHaplotypesInOnePass(panel.haplo, file, sampleCount, OXFORD_ZERO_CODE,
                                 STORED_ZERO_CODE, scanSample);
}

bool ReadOxfordInfoFileFast(CSnpPanel& panel, const std::string& infoFile) {
  return ReadInfoPath(ReadOxfordInfoFileFast, panel, infoFile);
}
void ReadOxfordInfoFileStream(CSnpPanel& panel, const std::string& infoFile) {
  ReadInfoPath(ReadOxfordInfoFileStream, panel, infoFile);
}
bool ReadOxfordPedFileFast(CSnpPanel& panel, const std::string& hapsFile) {
  return ReadHapsPath(ReadOxfordPedFileFast, panel, hapsFile);
}
void ReadOxfordPedFileStream(CSnpPanel& panel, const std::string& hapsFile) {
  ReadHapsPath(ReadOxfordPedFileStream, panel, hapsFile);
}

}  // namespace phased
}  // namespace orvsnp
