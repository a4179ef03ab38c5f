// What the Broad and Oxford readers of phased-haplotype panels share.
#pragma once

#include <cstddef>
#include <fstream>
#include <string>
#include <vector>

#include "FastTokens.h"
#include "ReaderMessages.h"
#include "SnpData.h"

namespace orvsnp {
namespace phased {

// Opens a haplotype file for token reading; fails when it cannot be opened.
inline void OpenHapsFile(const std::string& path, std::ifstream& in) {
  if (!reader::OpenForReading(in, path)) throw CFailure(reader::PedOpenFailure(path));
}

// Number of lines of a haplotype file: blank lines count, and so does a last
// line without a line break. Two lines make one sample.
inline std::size_t CountHapsFileLines(const std::string& path) {
  std::ifstream in;
  OpenHapsFile(path, in);
  return reader::CountLines(in);
}

// Gives every record one entry per sample; new entries are the missing pair
// ('0', '0'), which entries never reached by the reading keep.
inline void SizeHaplotypes(std::vector<HaplotypeData>& haplo, std::size_t sampleCount) {
  for (HaplotypeData& record : haplo) record.haps.resize(sampleCount);
}

// The fast readings gather the alleles of a block of samples in rows before
// writing them into the records' haps (see BlockSampleCount): one row per
// sample, holding the first chromosome's allele of every record, in record
// order, and then the second chromosome's. Alleles are recoded as they are
// written out: recodedFrom becomes recodedTo.
class CHaplotypeBlock {
 public:
  // Sizes the haps of every record to sampleCount, as SizeHaplotypes does.
  CHaplotypeBlock(std::vector<HaplotypeData>& haplo, std::size_t sampleCount, char recodedFrom,
                  char recodedTo)
      : recordCount_(haplo.size()),
        rowBytes_(2 * haplo.size()),
        blockSamples_(fast::BlockSampleCount(rowBytes_, sizeof(Haplotype))),
        rows_(blockSamples_ * rowBytes_),
        recodedFrom_(recodedFrom),
        recodedTo_(recodedTo) {
    SizeHaplotypes(haplo, sampleCount);
    columns_.reserve(recordCount_);
    for (HaplotypeData& record : haplo) columns_.push_back(record.haps.data());
  }

  // The row of the next sample.
  char* NextRow() { return rows_.data() + rowCount_ * rowBytes_; }
  std::size_t RecordCount() const { return recordCount_; }

  // Ends the next sample's row; a full block is written out.
  void RowDone() {
    if (++rowCount_ == blockSamples_) Write(false);
  }

  // Writes out the rows gathered. With firstHalfRow, the next row holds a
  // sample of which only the first chromosome was read: its hap1 entries
  // are written, its hap2 entries are left as they are.
  void Write(bool firstHalfRow) {
    // Locals, since the stores into the entries may alias any member.
    const std::size_t recordCount = recordCount_;
    const std::size_t rowBytes = rowBytes_;
    const std::size_t rowCount = rowCount_;
    const std::size_t firstSample = firstSample_;
    char* const rows = rows_.data();
    const char from = recodedFrom_;
    const char to = recodedTo_;
    const std::size_t usedBytes = rowCount * rowBytes + (firstHalfRow ? recordCount : 0);
    for (std::size_t i = 0; i < usedBytes; ++i) rows[i] = rows[i] == from ? to : rows[i];
    for (std::size_t k = 0; k < recordCount; ++k) {
      Haplotype* const entry = columns_[k] + firstSample;
      const char* alleles = rows + k;
      for (std::size_t r = 0; r < rowCount; ++r, alleles += rowBytes)
        entry[r] = Haplotype{alleles[0], alleles[recordCount]};
      if (firstHalfRow) entry[rowCount].hap1 = alleles[0];
    }
    firstSample_ += rowCount;
    rowCount_ = 0;
  }

 private:
  const std::size_t recordCount_;
  const std::size_t rowBytes_;
  const std::size_t blockSamples_;
  std::vector<char> rows_;
  std::vector<Haplotype*> columns_;
  const char recodedFrom_;
  const char recodedTo_;
  std::size_t firstSample_ = 0;
  std::size_t rowCount_ = 0;
};

// The two readings of each phased-panel file. The stream reading is the
// reference: every item is extracted from a file stream as the reader's token
// rules say. The fast reading takes the file from memory and gives the same
// panel when every item it meets is plain (FastTokens.h); it returns false at
// the first item that is not, at anything the stream reading would fail on,
// and when the file cannot be mapped. Its partial contents are then replaced
// by the stream reading: the SNP files' records are rebuilt from scratch, and
// every haplotype entry the fast reading stored is stored again, with the
// same value, by the stream reading, which reads at least as far. The
// CSnpPanel members try the fast reading first and fall back to the stream
// reading.
bool ReadBroadInfoFileFast(CSnpPanel& panel, const std::string& infoFile);
void ReadBroadInfoFileStream(CSnpPanel& panel, const std::string& infoFile);
bool ReadBroadPedFileFast(CSnpPanel& panel, const std::string& hapsFile);
void ReadBroadPedFileStream(CSnpPanel& panel, const std::string& hapsFile);
bool ReadOxfordInfoFileFast(CSnpPanel& panel, const std::string& infoFile);
void ReadOxfordInfoFileStream(CSnpPanel& panel, const std::string& infoFile);
bool ReadOxfordPedFileFast(CSnpPanel& panel, const std::string& hapsFile);
void ReadOxfordPedFileStream(CSnpPanel& panel, const std::string& hapsFile);

}  // namespace phased
}  // namespace orvsnp
