// What the Broad and Oxford readers of phased-haplotype panels share.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>
#include <vector>

#include "SnpData/bytes/ChunkedParse.h"
#include "SnpData/bytes/FastTokens.h"
#include "SnpData/cpu/OrderedParallel.h"
#include "SnpData/readers/ReaderMessages.h"
#include "SnpData/SnpData.h"

namespace orvsnp {
namespace phased {

// Gives every record one entry per sample; new entries are the missing pair
// ('0', '0'), which entries never reached by the reading keep.
inline void SizeHaplotypes(std::vector<HaplotypeData>& haplo, std::size_t sampleCount) {
  for (HaplotypeData& record : haplo) record.haps.resize(sampleCount);
}

// Where each record's haps start, in record order.
inline std::vector<Haplotype*> HaplotypeColumns(std::vector<HaplotypeData>& haplo) {
  std::vector<Haplotype*> columns;
  columns.reserve(haplo.size());
  for (HaplotypeData& record : haplo) columns.push_back(record.haps.data());
  return columns;
}

// The fast readings gather the alleles of a block of samples in rows before
// writing them into the records' haps (see BlockSampleCount): one row per
// sample, holding the first chromosome's allele of every record, in record
// order, and then the second chromosome's. Rows go to consecutive entries of
// the columns, from entry firstSample on. Alleles are recoded as they are
// written out: recodedFrom becomes recodedTo.
class CHaplotypeBlock : public fast::CAlleleRowBlock<Haplotype> {
 public:
  // Blocks of BlockSampleCount samples, or of blockSamples when given.
  CHaplotypeBlock(const std::vector<Haplotype*>& columns, std::size_t firstSample,
                  char recodedFrom, char recodedTo, std::size_t blockSamples = 0)
      : CAlleleRowBlock(columns, firstSample,
                        blockSamples != 0
                            ? blockSamples
                            : fast::BlockSampleCount(2 * columns.size(), sizeof(Haplotype)),
                        1, columns.size(), recodedFrom, recodedTo) {}
};

// Reads one chunk of whole samples of a haplotype file whose lines each hold
// one plain chromosome (see ReadHaplotypeChunks). False at a line that is
// not one, and when another chunk has declined (declined set), which makes
// the result moot.
template <typename ScanChromosome>
bool ReadHaplotypeChunk(const fast::CFileView& file, const fast::CLineChunk& chunk,
                        const std::vector<Haplotype*>& columns, char recodedFrom,
                        char recodedTo, const std::atomic<bool>& declined,
                        const ScanChromosome& scanChromosome) {
  fast::CChunkPages pages(file, chunk);
  fast::CPlainCursor cursor(chunk.begin, chunk.end);
  CHaplotypeBlock block(columns, chunk.firstLine / 2, recodedFrom, recodedTo,
                        fast::ChunkBlockSampleCount(2 * columns.size(), sizeof(Haplotype)));
  const std::size_t recordCount = columns.size();
  std::size_t lines = 0;
  while (cursor.Position() != chunk.end) {
    // Every chromosome takes at least one line end, so a line count of
    // chromosomes leaves no line for another.
    if (lines + 2 > chunk.lineCount || declined.load(std::memory_order_relaxed)) return false;
    char* const row = block.NextRow();
    if (!scanChromosome(cursor, row) || !cursor.SkipLineEnd() ||
        !scanChromosome(cursor, row + recordCount) || !cursor.SkipLineEnd())
      return false;
    lines += 2;
    block.RowDone();
    pages.ReleaseBefore(cursor.Position());
  }
  block.Write(false);
  pages.ReleaseBefore(chunk.end);
  // As many chromosomes as lines, each ended by a line end of its own:
  // chromosome i is line i.
  return lines == chunk.lineCount;
}

// Reads a large haplotype file by chunks of whole samples in parallel, for
// records that have no haplotypes yet (as the programs' readings leave
// them). scanChromosome(cursor, alleles) reads the items of one chromosome's
// line, storing one allele per record, and is false where they are not
// plain; the lines after the last sample's are not read, as in the one-pass
// reading. True when it took the file: every line of the samples holds one
// plain chromosome, and the panel is the one the one-pass reading gives.
// False for a small file and any other, with the haps emptied again.
template <typename ScanChromosome>
bool ReadHaplotypeChunks(std::vector<HaplotypeData>& haplo, const fast::CFileView& file,
                         char recodedFrom, char recodedTo, std::size_t minimumLineBytes,
                         const ScanChromosome& scanChromosome) {
  if (haplo.empty()) return false;
  for (const HaplotypeData& record : haplo)
    if (!record.haps.empty()) return false;
  std::vector<fast::CLineChunk> chunks = fast::SplitForParallelReading(file);
  if (chunks.empty()) return false;
  // Lines that cannot all hold a chromosome (blank ones, say) are left to
  // the one-pass reading before any room is taken for them.
  if (fast::LineCountOf(chunks) > (file.Size() + 1) / (minimumLineBytes + 1) + 1) return false;
  const std::size_t sampleCount = fast::LineCountOf(chunks) / 2;
  fast::AlignChunks(chunks, 2, 2 * sampleCount);
  if (chunks.empty()) return false;
  SizeHaplotypes(haplo, sampleCount);
  const std::vector<Haplotype*> columns = HaplotypeColumns(haplo);
  std::atomic<bool> declined(false);
  RunChunksInOrder(
      chunks.size(),
      [&](std::size_t c) {
        if (!ReadHaplotypeChunk(file, chunks[c], columns, recodedFrom, recodedTo, declined,
                                scanChromosome))
          declined = true;
      },
      [](std::size_t) {});
  if (!declined) {
    ++fast::ChunkedReadCount();
    return true;
  }
  for (HaplotypeData& record : haplo) record.haps.clear();
  return false;
}

// The two readings of each phased-panel file. The stream reading is the
// reference: every item is extracted from a file stream as the reader's token
// rules say. The fast reading takes the file from memory and gives the same
// panel when every item it meets is plain (FastTokens.h); it returns false at
// the first item that is not, at anything the stream reading would fail on,
// and when the file cannot be mapped. A large haplotype file whose lines
// each hold one chromosome is read by chunks in parallel
// (ReadHaplotypeChunks), which leaves the haps as they were when it declines;
// the rest is read in one pass, whose partial contents are then replaced by
// the stream reading: the SNP files' records are rebuilt from scratch, and
// every haplotype entry the fast reading stored is stored again, with the
// same value, by the stream reading, which reads at least as far. The
// CSnpPanel members try the fast reading first and fall back to the stream
// reading.
// Each reading comes in two forms: over the bytes of a file already taken,
// and over a path, whose bytes it takes.
bool ReadBroadInfoFileFast(CSnpPanel& panel, const fast::CFileView& infoFile);
void ReadBroadInfoFileStream(CSnpPanel& panel, const fast::CFileView& infoFile);
bool ReadBroadPedFileFast(CSnpPanel& panel, const fast::CFileView& hapsFile);
void ReadBroadPedFileStream(CSnpPanel& panel, const fast::CFileView& hapsFile);
bool ReadOxfordInfoFileFast(CSnpPanel& panel, const fast::CFileView& infoFile);
void ReadOxfordInfoFileStream(CSnpPanel& panel, const fast::CFileView& infoFile);
bool ReadOxfordPedFileFast(CSnpPanel& panel, const fast::CFileView& hapsFile);
void ReadOxfordPedFileStream(CSnpPanel& panel, const fast::CFileView& hapsFile);
bool ReadBroadInfoFileFast(CSnpPanel& panel, const std::string& infoFile);
void ReadBroadInfoFileStream(CSnpPanel& panel, const std::string& infoFile);
bool ReadBroadPedFileFast(CSnpPanel& panel, const std::string& hapsFile);
void ReadBroadPedFileStream(CSnpPanel& panel, const std::string& hapsFile);
bool ReadOxfordInfoFileFast(CSnpPanel& panel, const std::string& infoFile);
void ReadOxfordInfoFileStream(CSnpPanel& panel, const std::string& infoFile);
bool ReadOxfordPedFileFast(CSnpPanel& panel, const std::string& hapsFile);
void ReadOxfordPedFileStream(CSnpPanel& panel, const std::string& hapsFile);

// A reading of one file of a phased panel over the bytes already taken.
typedef bool (*FastReading)(CSnpPanel& panel, const fast::CFileView& file);
typedef void (*StreamReading)(CSnpPanel& panel, const fast::CFileView& file);

// The readings of the two files of one phased-panel layout.
struct PhasedLayout {
  FastReading infoFast;
  StreamReading infoStream;
  FastReading hapsFast;
  StreamReading hapsStream;
};

// The reading of one file of a phased panel: its bytes are taken once and
// read fast, or by the stream reading when the fast one declines; a change
// of the file under the reading fails naming it.
inline void ReadPhasedFile(CSnpPanel& panel, const std::string& path,
                           const input::CFileFailures& failures, FastReading fast,
                           StreamReading stream) {
  const fast::CFileView file(path, failures);
  reader::ReadWatchingChanges(file, [&] {
    if (!fast(panel, file)) stream(panel, file);
  });
}

inline void ReadPhasedInfoFile(CSnpPanel& panel, const PhasedLayout& layout,
                               const std::string& infoFile) {
  ReadPhasedFile(panel, infoFile, reader::InfoFileFailures(infoFile), layout.infoFast,
                 layout.infoStream);
}

inline void ReadPhasedHapsFile(CSnpPanel& panel, const PhasedLayout& layout,
                               const std::string& hapsFile) {
  ReadPhasedFile(panel, hapsFile, reader::PedFileFailures(hapsFile), layout.hapsFast,
                 layout.hapsStream);
}

// A whole panel: the SNP file, the haplotype file, then the records'
// alleles, whose failures name the haplotype file.
inline void ReadPhasedPanel(CSnpPanel& panel, const PhasedLayout& layout,
                            const std::string& hapsFile, const std::string& infoFile) {
  ReadPhasedInfoFile(panel, layout, infoFile);
  ReadPhasedHapsFile(panel, layout, hapsFile);
  reader::SetAllelesNamingFile(panel.haplo, 0, hapsFile);
}

// One reading over the path of a SNP file or of a haplotype file, whose
// bytes it takes first (the readings' path forms).
template <typename Result>
Result ReadInfoPath(Result (*reading)(CSnpPanel&, const fast::CFileView&), CSnpPanel& panel,
                    const std::string& infoFile) {
  const fast::CFileView file(infoFile, reader::InfoFileFailures(infoFile));
  return reading(panel, file);
}

template <typename Result>
Result ReadHapsPath(Result (*reading)(CSnpPanel&, const fast::CFileView&), CSnpPanel& panel,
                    const std::string& hapsFile) {
  const fast::CFileView file(hapsFile, reader::PedFileFailures(hapsFile));
  return reading(panel, file);
}

// How the one-pass fast reading of a haplotype file met one sample.
enum class SampleScan {
  kWhole,                // both chromosomes read
  kFirstChromosomeOnly,  // the file ends after the first chromosome
  kFileEnd,              // the file ends before the sample
  kNotPlain              // an item that is not plain: the fast reading declines
};

// The one-pass fast reading of the haplotypes of sampleCount samples, into
// records sized for them, whose file alleles recodedFrom are stored as
// recodedTo. scanSample(cursor, row) reads one sample into a row of the
// block: the first chromosome's allele of every record, then the second's.
// False where it meets an item that is not plain.
template <typename ScanSample>
bool ReadHaplotypesInOnePass(std::vector<HaplotypeData>& haplo, const fast::CFileView& file,
                             std::size_t sampleCount, char recodedFrom, char recodedTo,
                             const ScanSample& scanSample) {
  const std::vector<Haplotype*> columns = HaplotypeColumns(haplo);
  CHaplotypeBlock block(columns, 0, recodedFrom, recodedTo);
  fast::CPlainCursor cursor(file.Begin(), file.End());
  for (std::size_t j = 0; j < sampleCount; ++j) {
    switch (scanSample(cursor, block.NextRow())) {
      case SampleScan::kNotPlain:
        return false;
      case SampleScan::kFileEnd:
        block.Write(false);
        return true;
      case SampleScan::kFirstChromosomeOnly:
        block.Write(true);
        return true;
      case SampleScan::kWhole:
        break;
    }
    block.RowDone();
    file.ReleaseBefore(cursor.Position());
  }
  block.Write(false);
  return true;
}

// The failure of a haplotype file that ends where sample (from 0) needs
// more: named with the file, its last line and what was expected.
[[noreturn]] inline void FailHaplotypesEnd(const fast::CFileView& file, std::size_t sample,
                                           bool firstChromosome, const std::string& expected) {
  file.FailAt(reader::PED_INFO_MISMATCH, file.Size() != 0 ? file.End() - 1 : file.End(),
              "the file ends where " + expected + " of sample " + std::to_string(sample + 1) +
                  (firstChromosome ? " (first" : " (second") + " chromosome) is expected");
}

}  // namespace phased
}  // namespace orvsnp
