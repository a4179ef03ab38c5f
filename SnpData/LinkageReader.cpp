// Reader of linkage-format panels: SNPs and positions from an .info file,
// samples and genotypes from a .ped file. Each file is read fast from memory
// when all its items are plain, and by stream extraction otherwise.
#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "FastTokens.h"
#include "LinkageTokens.h"
#include "SnpData.h"

namespace orvsnp {

namespace {

// Genotypes are kept as three one-byte fields per sample and SNP.
static_assert(sizeof(CGenotype) == 3, "a genotype takes three bytes");

const char* const DEFAULT_PANEL_NAME = "NA";

// Largest allele code: codes are read as unsigned 16-bit numbers.
const std::uint64_t MAX_ALLELE_CODE = 0xFFFF;

using fast::Scan;

// Reads items 1 to 6 of a .ped record from memory; sex and phenotype keep
// the first character of their items, as the stream reading does.
Scan ScanPedigreeItems(fast::CPlainCursor& cursor, linkage::PedigreeItems& items) {
  std::string* const ids[] = {&items.familyID, &items.individualID, &items.fatherID,
                              &items.motherID};
  for (std::string* id : ids) {
    const Scan scan = cursor.Item(*id);
    if (scan != Scan::kRead) return scan;
  }
  char* const flags[] = {&items.sex, &items.phenotype};
  for (char* flag : flags) {
    const char* start = nullptr;
    std::size_t length = 0;
    const Scan scan = cursor.Item(start, length);
    if (scan != Scan::kRead) return scan;
    *flag = start[0];
  }
  return Scan::kRead;
}

// Reads one allele code from memory and stores its low 8 bits. A missing
// code fails in the stream reading, so it is not plain here either.
bool ScanAlleleCode(fast::CPlainCursor& cursor, char& code) {
  std::uint64_t value = 0;
  if (cursor.Unsigned<MAX_ALLELE_CODE>(value) != Scan::kRead) return false;
  code = static_cast<char>(value & 0xFF);
  return true;
}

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
  if (!linkage::ReadInfoFileFast(*this, info, name)) linkage::ReadInfoFileStream(*this, info, name);
}

// Replaces sample by the records of the .ped file and stores their genotypes
// into the SNPs of snp, whose columns follow snp's current (.info) order.
// Every geno vector gets one no-call entry per line of the file before the
// first code is stored; record j fills entry j. A repeated (family, individual)
// key keeps the sample stored first; the repeat's genotypes still fill their
// entry, which no sample points to.
// Precondition: snp holds the SNPs of the matching .info file.
void CSnpPanel::ReadPedFile(std::string ped) {
  if (!linkage::ReadPedFileFast(*this, ped)) linkage::ReadPedFileStream(*this, ped);
}

namespace linkage {

void ReadInfoFileStream(CSnpPanel& panel, const std::string& info, const std::string& name) {
  panel.snp.clear();
  std::ifstream in;
  if (!reader::OpenForReading(in, info)) throw CFailure(InfoOpenFailure(info));
  AppendInfoRecords(in, name, panel.snp);
  in.close();
  if (panel.snp.empty()) throw CFailure(INVALID_INFO_FILE);
}

// Records end at the end of the file or at a record cut short by it, as in
// the stream reading; a file without records is left to the stream reading,
// which fails on it.
bool ReadInfoFileFast(CSnpPanel& panel, const std::string& info, const std::string& name) {
  const fast::CFileView file(info);
  if (!file.IsMapped()) return false;
  panel.snp.clear();
  fast::CPlainCursor cursor(file.Begin(), file.End());
  for (;;) {
    CSnpData record;
    const Scan nameScan = cursor.Item(record.snpID);
    if (nameScan == Scan::kEnd) break;
    if (nameScan == Scan::kNotPlain) return false;
    const Scan posScan = cursor.Decimal(record.pos);
    if (posScan == Scan::kEnd) break;
    if (posScan == Scan::kNotPlain) return false;
    record.seq = name;
    panel.snp.push_back(std::move(record));
  }
  return !panel.snp.empty();
}

void ReadPedFileStream(CSnpPanel& panel, const std::string& ped) {
  panel.sample.clear();

  std::ifstream in;
  if (!reader::OpenForReading(in, ped)) throw CFailure(reader::PedOpenFailure(ped));
  const size_t lineCount = reader::CountLines(in);
  in.close();

  for (CSnpData& record : panel.snp) record.geno.assign(lineCount, CGenotype());

  in.open(ped);
  if (!in.is_open()) throw CFailure(reader::PedOpenFailure(ped));
  PedigreeItems items;
  for (size_t j = 0; j < lineCount; ++j) {
    // Once the input runs out the stream stays failed and no record follows.
    if (!ReadPedigreeItems(in, items)) continue;
    const int sampleIndex = static_cast<int>(j);
    panel.sample.emplace(SampleKey(items.familyID, items.individualID),
                         CSampleData(items.familyID, items.individualID, items.fatherID,
                                     items.motherID, items.sex, items.phenotype, sampleIndex));
    for (CSnpData& record : panel.snp) ReadAllelePair(in, record.geno[j]);
  }
  in.close();
  if (panel.sample.empty()) throw CFailure(reader::INVALID_PED_FILE);
}

// The line count comes from the mapped bytes; the records are then read in
// one pass. The codes of a block of records are gathered in rows, one per
// record, and then written SNP by SNP into entries j of the geno vectors. A
// record cut short within its pedigree items ends the reading silently, as in
// the stream reading; one cut short within its codes fails there, so it is
// not plain here.
bool ReadPedFileFast(CSnpPanel& panel, const std::string& ped) {
  const fast::CFileView file(ped);
  if (!file.IsMapped()) return false;
  panel.sample.clear();
  const size_t lineCount = fast::CountLines(file);
  std::vector<CGenotype*> columns;
  columns.reserve(panel.snp.size());
  for (CSnpData& record : panel.snp) {
    record.geno.assign(lineCount, CGenotype());
    columns.push_back(record.geno.data());
  }

  // Row r of the block holds hap1 and hap2 of every SNP of record firstRecord + r.
  const size_t rowBytes = 2 * columns.size();
  const size_t blockRecords = fast::BlockSampleCount(rowBytes, sizeof(CGenotype));
  std::vector<char> block(blockRecords * rowBytes);
  size_t firstRecord = 0;
  size_t rowCount = 0;
  const auto writeBlock = [&]() {
    // Locals, since the stores into the entries may alias anything captured.
    const size_t snpCount = columns.size();
    const size_t rows = rowCount;
    const size_t first = firstRecord;
    const char* const gathered = block.data();
    for (size_t k = 0; k < snpCount; ++k) {
      CGenotype* const entry = columns[k] + first;
      const char* codes = gathered + 2 * k;
      for (size_t r = 0; r < rows; ++r, codes += rowBytes) {
        entry[r].hap1 = codes[0];
        entry[r].hap2 = codes[1];
      }
    }
    firstRecord += rows;
    rowCount = 0;
  };
  fast::CPlainCursor cursor(file.Begin(), file.End());

  PedigreeItems items;
  for (size_t j = 0; j < lineCount; ++j) {
    const Scan scan = ScanPedigreeItems(cursor, items);
    if (scan == Scan::kEnd) break;
    if (scan == Scan::kNotPlain) return false;
    panel.sample.emplace(
        SampleKey(items.familyID, items.individualID),
        CSampleData(items.familyID, items.individualID, items.fatherID, items.motherID, items.sex,
                    items.phenotype, static_cast<int>(j)));
    char* const row = block.data() + rowCount * rowBytes;
    for (size_t i = 0; i < rowBytes;) {
      i += cursor.SpacedDigits(row + i, rowBytes - i);
      if (i < rowBytes && !ScanAlleleCode(cursor, row[i++])) return false;
    }
    if (++rowCount == blockRecords) {
      writeBlock();
      file.ReleaseBefore(cursor.Position());
    }
  }
  writeBlock();
  return !panel.sample.empty();
}

}  // namespace linkage
}  // namespace orvsnp
