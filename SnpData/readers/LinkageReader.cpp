// Reader of linkage-format panels: SNPs and positions from an .info file,
// samples and genotypes from a .ped file. Each file is read fast from memory
// when all its items are plain (a large .ped file of one record per line by
// chunks in parallel), and by stream extraction otherwise.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "SnpData/bytes/ChunkedParse.h"
#include "SnpData/bytes/FastTokens.h"
#include "SnpData/readers/BedReader.h"
#include "SnpData/readers/CallsBlock.h"
#include "SnpData/readers/LinkageTokens.h"
#include "SnpData/cpu/OrderedParallel.h"
#include "SnpData/records/AlleleCount.h"
#include "SnpData/SnpData.h"

namespace orvsnp {

namespace {

// Genotypes are kept as three one-byte fields per sample and SNP.
static_assert(sizeof(CGenotype) == 3, "a genotype takes three bytes");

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

// Reads the codeCount allele codes of one record into codes; false at a code
// that is missing or not plain.
bool ScanAlleleCodes(fast::CPlainCursor& cursor, char* codes, size_t codeCount) {
  for (size_t i = 0; i < codeCount;) {
    i += cursor.SpacedDigits(codes + i, codeCount - i);
    if (i < codeCount && !ScanAlleleCode(cursor, codes[i++])) return false;
  }
  return true;
}

// Gives every SNP one no-call entry per line of the file; returns where each
// SNP's entries start, in snp order. The SNPs are sized by the workers, so
// that the pages of a genome-wide panel are first touched side by side.
std::vector<CGenotype*> SizeGenotypes(std::vector<CSnpData>& snp, size_t lineCount) {
  const size_t SNPS_PER_CHUNK = 256;
  std::vector<CGenotype*> columns(snp.size());
  RunChunksInOrder(
      (snp.size() + SNPS_PER_CHUNK - 1) / SNPS_PER_CHUNK,
      [&](size_t chunk) {
        const size_t last = std::min(snp.size(), (chunk + 1) * SNPS_PER_CHUNK);
        for (size_t k = chunk * SNPS_PER_CHUNK; k < last; ++k) {
          snp[k].geno.assign(lineCount, CGenotype());
          columns[k] = snp[k].geno.data();
        }
      },
      [](size_t) {});
  return columns;
}

// The codes of a block of records gathered in rows, one per record holding
// hap1 and hap2 of every SNP, and then written SNP by SNP into consecutive
// entries of the columns (see BlockSampleCount), from entry firstRecord on,
// blockRecords rows at a time.
class CGenotypeBlock : public fast::CAlleleRowBlock<CGenotype> {
 public:
  CGenotypeBlock(const std::vector<CGenotype*>& columns, size_t firstRecord, size_t blockRecords)
      : CAlleleRowBlock(columns, firstRecord, blockRecords, 2, 1, NO_RECODING, NO_RECODING) {}

 private:
  static const char NO_RECODING = 0;
};

// Reads one chunk of a .ped file whose lines each hold one plain record, the
// record of line j filling entry j; its samples go to samples, in line
// order. False at a line that is not one plain record, and when another
// chunk has declined (declined set), which makes the result moot.
template <typename Block>
bool ReadPedChunkInto(const fast::CFileView& file, const fast::CLineChunk& chunk, Block& block,
                      const std::atomic<bool>& declined, std::vector<CSampleData>& samples) {
  fast::CChunkPages pages(file, chunk);
  fast::CPlainCursor cursor(chunk.begin, chunk.end);
  linkage::PedigreeItems items;
  samples.reserve(chunk.lineCount);
  size_t records = 0;
  while (cursor.Position() != chunk.end) {
    // Every record takes at least one line end, so a line count of records
    // leaves no line for another.
    if (records == chunk.lineCount || declined.load(std::memory_order_relaxed)) return false;
    if (ScanPedigreeItems(cursor, items) != Scan::kRead) return false;
    if (!ScanAlleleCodes(cursor, block.NextRow(), block.RowBytes()) || !cursor.SkipLineEnd())
      return false;
    samples.emplace_back(items.familyID, items.individualID, items.fatherID, items.motherID,
                         items.sex, items.phenotype, static_cast<int>(chunk.firstLine + records));
    ++records;
    block.RowDone();
    pages.ReleaseBefore(cursor.Position());
  }
  block.Write();
  pages.ReleaseBefore(chunk.end);
  // As many records as lines, each ended by a line end of its own: record r
  // is line r.
  return records == chunk.lineCount;
}

bool ReadPedChunk(const fast::CFileView& file, const fast::CLineChunk& chunk,
                  const std::vector<CGenotype*>& columns, const std::atomic<bool>& declined,
                  std::vector<CSampleData>& samples) {
  CGenotypeBlock block(columns, chunk.firstLine,
                       fast::ChunkBlockSampleCount(2 * columns.size(), sizeof(CGenotype)));
  return ReadPedChunkInto(file, chunk, block, declined, samples);
}

// The samples of a chunk taken into the panel, in line order.
void TakeChunkSamples(CSnpPanel& panel, std::vector<CSampleData>& samples) {
  for (CSampleData& s : samples)
    panel.sample.emplace(SampleKey(s.familyID, s.individualID), std::move(s));
  std::vector<CSampleData>().swap(samples);
}

// Reads a large .ped file by chunks in parallel. True when it took the file,
// which then holds one plain record per line: the panel is the one the
// one-pass reading gives. False, with partial contents that the one-pass
// reading replaces, for a small file and for one with a line that is not a
// plain record.
bool ReadPedFileChunks(CSnpPanel& panel, const fast::CFileView& file) {
  const std::vector<fast::CLineChunk> chunks = fast::SplitForParallelReading(file);
  if (chunks.empty()) return false;
  // Lines that cannot all hold records (blank ones, say) are left to the
  // one-pass reading before any room is taken for them.
  const size_t lineCount = fast::LineCountOf(chunks);
  if (lineCount > linkage::PedRecordRoom(lineCount, file.Size(), panel.snp.size())) return false;
  panel.sample.clear();
  const std::vector<CGenotype*> columns = SizeGenotypes(panel.snp, lineCount);
  std::atomic<bool> declined(false);
  std::vector<std::vector<CSampleData>> samples(chunks.size());
  RunChunksInOrder(
      chunks.size(),
      [&](size_t c) {
        if (!ReadPedChunk(file, chunks[c], columns, declined, samples[c])) declined = true;
      },
      [&](size_t c) {
        if (!declined) TakeChunkSamples(panel, samples[c]);
      });
  if (declined || panel.sample.empty()) return false;
  ++fast::ChunkedReadCount();
  return true;
}

// ReadPedFileChunks into read calls: every chunk but the last starts at a
// record whose number is a multiple of the records of a calls word, so that the calls
// of the chunks follow each other word by word. False also at a third code.
bool ReadPedFileChunksAsCalls(CSnpPanel& panel, const fast::CFileView& file) {
  std::vector<fast::CLineChunk> chunks = fast::SplitForParallelReading(file);
  if (chunks.empty()) return false;
  const size_t lineCount = fast::LineCountOf(chunks);
  if (lineCount > linkage::PedRecordRoom(lineCount, file.Size(), panel.snp.size())) return false;
  fast::AlignChunks(chunks, linkage::CCallsBlock::WORD_RECORDS, lineCount);
  if (chunks.empty()) return false;
  panel.sample.clear();
  for (CSnpData& snp : panel.snp) std::vector<CGenotype>().swap(snp.geno);
  const size_t snpCount = panel.snp.size();
  std::vector<std::vector<CReadCalls>> chunkCalls(chunks.size());
  std::atomic<bool> declined(false);
  std::vector<std::vector<CSampleData>> samples(chunks.size());
  RunChunksInOrder(
      chunks.size(),
      [&](size_t c) {
        chunkCalls[c].resize(snpCount);
        std::vector<CReadCalls*> calls(snpCount);
        for (size_t k = 0; k < snpCount; ++k) calls[k] = &chunkCalls[c][k];
        linkage::CCallsBlock block(calls, chunks[c].lineCount);
        if (!ReadPedChunkInto(file, chunks[c], block, declined, samples[c]) || block.Declined())
          declined = true;
      },
      [&](size_t c) {
        if (!declined) TakeChunkSamples(panel, samples[c]);
      });
  if (declined || panel.sample.empty()) return false;
  // Each SNP's calls from those of the chunks, in order, SNPs side by side.
  const size_t SNPS_PER_MERGE = 256;
  std::atomic<bool> thirdCode(false);
  RunChunksInOrder(
      (snpCount + SNPS_PER_MERGE - 1) / SNPS_PER_MERGE,
      [&](size_t group) {
        const size_t last = std::min(snpCount, (group + 1) * SNPS_PER_MERGE);
        for (size_t k = group * SNPS_PER_MERGE; k < last; ++k) {
          CReadCalls& calls = panel.snp[k].calls;
          calls = CReadCalls();
          calls.words.reserve((lineCount + 63) / 64 * CALL_WORDS);
          for (std::vector<CReadCalls>& chunk : chunkCalls) {
            if (!AppendChunkCalls(calls, chunk[k])) thirdCode = true;
            CReadCalls().words.swap(chunk[k].words);
          }
        }
      },
      [](size_t) {});
  if (thirdCode) return false;
  ++fast::ChunkedReadCount();
  return true;
}

// Cuts every SNP's entries to the recordCount records read.
void KeepRecordEntries(std::vector<CSnpData>& snp, size_t recordCount) {
  for (CSnpData& record : snp) record.geno.resize(recordCount);
}

// Reads record j of the one-pass fast reading: its pedigree items into the
// samples, its codes into the next row of block. kEnd at the end of the
// bytes; kNotPlain where the record is not plain or would be record room.
template <typename Block>
Scan ReadPedRecord(fast::CPlainCursor& cursor, linkage::PedigreeItems& items, CSnpPanel& panel,
                   size_t j, size_t room, Block& block) {
  const Scan scan = ScanPedigreeItems(cursor, items);
  if (scan == Scan::kEnd) return scan;
  if (scan == Scan::kNotPlain || j == room) return Scan::kNotPlain;
  panel.sample.emplace(
      SampleKey(items.familyID, items.individualID),
      CSampleData(items.familyID, items.individualID, items.fatherID, items.motherID, items.sex,
                  items.phenotype, static_cast<int>(j)));
  return ScanAlleleCodes(cursor, block.NextRow(), block.RowBytes()) ? Scan::kRead : Scan::kNotPlain;
}

// The records of the one-pass fast reading of a .ped file (see
// ReadPedFileFast), their codes gathered in the rows of block, which takes
// them in; recordCount receives the number of records. False where the
// reading is not plain.
template <typename Block>
bool ReadPedRecords(CSnpPanel& panel, const fast::CFileView& file, size_t lineCount, size_t room,
                    Block& block, size_t& recordCount) {
  fast::CPlainCursor cursor(file.Begin(), file.End());
  linkage::PedigreeItems items;
  size_t j = 0;
  for (; j < lineCount; ++j) {
    const Scan scan = ReadPedRecord(cursor, items, panel, j, room, block);
    if (scan == Scan::kEnd) break;
    if (scan == Scan::kNotPlain) return false;
    if (block.RowDone()) file.ReleaseBefore(cursor.Position());
  }
  block.Write();
  recordCount = j;
  return true;
}

// ReadPedRecords without a line count known beforehand: every record the
// file holds is read, and lineCount receives the file's line count as
// CountLines gives it, counted behind the cursor as the blocks are taken in.
// With as many records as lines at most, the records are those ReadPedRecords
// reads with that line count and a room of min(lineCount, room). False also
// at a NUL byte, which CountLines fails on.
template <typename Block>
bool ReadPedRecordsCountingLines(CSnpPanel& panel, const fast::CFileView& file, size_t room,
                                 Block& block, size_t& recordCount, size_t& lineCount) {
  fast::CPlainCursor cursor(file.Begin(), file.End());
  linkage::PedigreeItems items;
  size_t lineEnds = 0;
  const char* counted = file.Begin();
  auto countTo = [&](const char* position) {
    const fast::CLineEndCount step = fast::CountLineEnds(counted, position, file.End());
    lineEnds += step.lineFeeds + step.loneCarriageReturns;
    counted = position;
    return step.firstNul == nullptr;
  };
  size_t j = 0;
  for (;; ++j) {
    const Scan scan = ReadPedRecord(cursor, items, panel, j, room, block);
    if (scan == Scan::kEnd) break;
    if (scan == Scan::kNotPlain) return false;
    if (block.RowDone()) {
      if (!countTo(cursor.Position())) return false;
      file.ReleaseBefore(cursor.Position());
    }
  }
  block.Write();
  if (!countTo(file.End())) return false;
  lineCount = lineEnds + (fast::EndsWithinLine(file.Begin(), file.End()) ? 1 : 0);
  recordCount = j;
  return true;
}

// The one-pass fast reading of a .ped file (see ReadPedFileFast).
bool ReadPedFileOnePass(CSnpPanel& panel, const fast::CFileView& file) {
  panel.sample.clear();
  const size_t lineCount = fast::CountLines(file);
  const size_t room = linkage::PedRecordRoom(lineCount, file.Size(), panel.snp.size());
  const std::vector<CGenotype*> columns = SizeGenotypes(panel.snp, room);
  CGenotypeBlock block(columns, 0, fast::BlockSampleCount(2 * columns.size(), sizeof(CGenotype)));
  size_t records = 0;
  if (!ReadPedRecords(panel, file, lineCount, room, block, records)) return false;
  KeepRecordEntries(panel.snp, records);
  return !panel.sample.empty();
}

// The item that starts at or after position, as token reading takes it;
// empty at the end of the bytes.
std::string ItemAt(const char* position, const char* end) {
  while (position != end && fast::IsBlank(static_cast<unsigned char>(*position))) ++position;
  const char* stop = position;
  while (stop != end && !fast::IsBlank(static_cast<unsigned char>(*stop))) ++stop;
  return std::string(position, stop);
}

// Where the item of number itemIndex (from 0) starts, counting items from
// position on; the end of the bytes when there are not that many.
const char* ItemStart(const char* position, const char* end, size_t itemIndex) {
  for (size_t i = 0;; ++i) {
    while (position != end && fast::IsBlank(static_cast<unsigned char>(*position))) ++position;
    if (position == end || i == itemIndex) return position;
    while (position != end && !fast::IsBlank(static_cast<unsigned char>(*position))) ++position;
  }
}

// The failure of an allele code of SNP k of the record that starts at
// recordStart: it names the file, the line, the sample and the SNP, and what
// stood where the code was expected. Letters hint at the coding.
[[noreturn]] void FailAlleleCode(const fast::CFileView& file, const char* recordStart,
                                 const linkage::PedigreeItems& items, const CSnpData& snp,
                                 size_t k) {
  // Items 1 to 6, then two codes per SNP.
  const char* first = ItemStart(recordStart, file.End(), 6 + 2 * k);
  const std::string code1 = ItemAt(first, file.End());
  const char* second = ItemStart(first, file.End(), 1);
  const std::string code2 = ItemAt(second, file.End());
  const bool firstBad = !linkage::IsAlleleCode(code1);
  const std::string& found = firstBad ? code1 : code2;
  // The end of the file is on its last line.
  const char* at = firstBad ? first : second;
  if (found.empty() && file.Size() != 0) at = file.End() - 1;
  std::string detail = "sample " + items.familyID + " " + items.individualID + ", SNP " +
                       snp.snpID + " (column " + std::to_string(k + 1) + " of the .info file): ";
  if (found.empty()) {
    detail += "the file ends where an allele code is expected";
  } else {
    detail += "allele code \"" + found + "\" is not a number from 0 to 65535";
    if (found.size() == 1 && std::string("ACGTNacgtn").find(found[0]) != std::string::npos)
      detail += " (alleles are coded 0 for missing and 1 to 4 for A, C, G, T; "
                "recode letters first, e.g. plink --recode 12)";
  }
  file.FailAt(reader::PED_INFO_MISMATCH, at, detail);
}

}  // namespace

void CSnpPanel::Read(std::string ped, std::string info) {
  Read(std::move(ped), std::move(info), linkage::DEFAULT_PANEL_NAME);
}

// Reads the pair, derives every SNP's alleles and minor-allele frequency and
// sorts the SNPs by CSnpLess; each SNP's genotypes move with it.
// A PLINK .bed named in the .ped place is read with its .bim and .fam.
void CSnpPanel::Read(std::string ped, std::string info, std::string name) {
  if (bed::IsBedFile(ped)) {
    bed::ReadBedPanel(*this, ped, bed::BimOf(ped, info), name);
  } else {
    ReadInfoFile(info, name);
    ReadPedFile(ped);
  }
  reader::SetAllelesNamingFile(snp, 0, ped);
  // Files in order, as most are, are not sorted again: the stable sort moves
  // every record some twenty times, on one thread.
  if (!std::is_sorted(snp.begin(), snp.end(), CSnpLess()))
    std::stable_sort(snp.begin(), snp.end(), CSnpLess());
}

// Replaces snp by the records of the .info file, in file order, each on
// sequence `name` and without genotypes. Reading stops at the first record
// that cannot be read in full, with a warning when that is not the end.
void CSnpPanel::ReadInfoFile(std::string info, std::string name) {
  const fast::CFileView file(info, reader::InfoFileFailures(info));
  reader::ReadWatchingChanges(file, [&] {
    if (!linkage::ReadInfoFileFast(*this, file, name))
      linkage::ReadInfoFileStream(*this, file, name);
  });
}

// Replaces sample by the records of the .ped file and stores their genotypes
// into the SNPs of snp, whose columns follow snp's current (.info) order.
// Record j fills entry j of every geno vector, which holds one entry per
// record read. A repeated (family, individual) key keeps the sample stored
// first; the repeat's genotypes still fill their entry, which no sample
// points to.
// Precondition: snp holds the SNPs of the matching .info file.
void CSnpPanel::ReadPedFile(std::string ped) {
  const fast::CFileView file(ped, reader::PedFileFailures(ped));
  reader::ReadWatchingChanges(file, [&] {
    if (!linkage::ReadPedFileFast(*this, file)) linkage::ReadPedFileStream(*this, file);
  });
}

namespace linkage {

void ReadInfoFileStream(CSnpPanel& panel, const fast::CFileView& info, const std::string& name) {
  panel.snp.clear();
  info.RefuseNulBytes();
  const char* stop = nullptr;
  AppendInfoRecords(info, name, panel.snp, stop);
  reader::EndSnpFileReading(info, stop, panel.snp.size(), INFO_RECORD_LAYOUT);
}

// Records end at the end of the file or at a record cut short by it, as in
// the stream reading, which also warns of a record cut short; a file without
// records is left to the stream reading, which fails on it.
bool ReadInfoFileFast(CSnpPanel& panel, const fast::CFileView& file, const std::string& name) {
  file.RefuseNulBytes();
  panel.snp.clear();
  fast::CPlainCursor cursor(file.Begin(), file.End());
  for (;;) {
    CSnpData record;
    const Scan nameScan = cursor.Item(record.snpID);
    if (nameScan == Scan::kEnd) break;
    if (nameScan == Scan::kNotPlain) return false;
    const Scan posScan = cursor.Decimal(record.pos);
    // A position too large to be exact fails in the stream reading.
    if (posScan != Scan::kRead || record.pos >= MAX_EXACT_POSITION ||
        record.pos <= -MAX_EXACT_POSITION)
      return false;
    record.seq = name;
    panel.snp.push_back(std::move(record));
  }
  return !panel.snp.empty();
}

void ReadPedFileStream(CSnpPanel& panel, const fast::CFileView& ped) {
  panel.sample.clear();
  const size_t lineCount = fast::CountLines(ped);
  const size_t room = PedRecordRoom(lineCount, ped.Size(), panel.snp.size());
  for (CSnpData& record : panel.snp) record.geno.assign(room, CGenotype());

  input::CByteStream in(ped);
  PedigreeItems items;
  size_t j = 0;
  for (; j < lineCount; ++j) {
    // Once the input runs out the stream stays failed and no record follows.
    in >> std::ws;
    const char* recordStart = in.Position();
    if (!ReadPedigreeItems(in, items)) break;
    // A record takes at least its room, so this holds for every file.
    Require(j < room, "record < room");
    const int sampleIndex = static_cast<int>(j);
    panel.sample.emplace(SampleKey(items.familyID, items.individualID),
                         CSampleData(items.familyID, items.individualID, items.fatherID,
                                     items.motherID, items.sex, items.phenotype, sampleIndex));
    for (size_t k = 0; k < panel.snp.size(); ++k)
      if (!ReadAllelePair(in, panel.snp[k].geno[j]))
        FailAlleleCode(ped, recordStart, items, panel.snp[k], k);
  }
  KeepRecordEntries(panel.snp, j);
  if (panel.sample.empty())
    throw CFailure(std::string(reader::INVALID_PED_FILE) + "\n" + ped.Path() +
                   ": no sample record (six pedigree items and the allele codes) could be read");
}

// The records are read from the file's bytes: by chunks in parallel for a
// large file that holds one record per line, in one pass otherwise. The one
// pass takes the line count from the bytes and then reads the records; the
// codes of a block of records are gathered in rows, one per record, and then
// written SNP by SNP into entries j of the geno vectors. A record cut short
// within its pedigree items ends the reading silently, as in the stream
// reading; one cut short within its codes fails there, so it is not plain
// here.
bool ReadPedFileFast(CSnpPanel& panel, const fast::CFileView& file) {
  // Emptied first, as by the stream reading, for the failures of the count.
  panel.sample.clear();
  if (ReadPedFileChunks(panel, file)) return true;
  return ReadPedFileOnePass(panel, file);
}

bool ReadPedFileAsCalls(CSnpPanel& panel, const fast::CFileView& file) {
  panel.sample.clear();
  if (ReadPedFileChunksAsCalls(panel, file)) return true;
  panel.sample.clear();
  // The room the file's size leaves; the lines are counted on the way.
  const size_t room = PedRecordRoom(SIZE_MAX, file.Size(), panel.snp.size());
  std::vector<CReadCalls*> calls;
  for (CSnpData& snp : panel.snp) {
    std::vector<CGenotype>().swap(snp.geno);
    calls.push_back(&snp.calls);
  }
  CCallsBlock block(calls, room);
  size_t records = 0;
  size_t lineCount = 0;
  // More records than lines: records share lines, and the reading that
  // counts the lines first stops at the line count.
  return ReadPedRecordsCountingLines(panel, file, room, block, records, lineCount) &&
         records <= lineCount && !block.Declined() && !panel.sample.empty();
}

bool ReadInfoFileFast(CSnpPanel& panel, const std::string& info, const std::string& name) {
  const fast::CFileView file(info, reader::InfoFileFailures(info));
  return ReadInfoFileFast(panel, file, name);
}

void ReadInfoFileStream(CSnpPanel& panel, const std::string& info, const std::string& name) {
  const fast::CFileView file(info, reader::InfoFileFailures(info));
  ReadInfoFileStream(panel, file, name);
}

bool ReadPedFileFast(CSnpPanel& panel, const std::string& ped) {
  const fast::CFileView file(ped, reader::PedFileFailures(ped));
  return ReadPedFileFast(panel, file);
}

void ReadPedFileStream(CSnpPanel& panel, const std::string& ped) {
  const fast::CFileView file(ped, reader::PedFileFailures(ped));
  ReadPedFileStream(panel, file);
}

}  // namespace linkage
}  // namespace orvsnp
