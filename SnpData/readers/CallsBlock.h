// The codes of a block of .ped records gathered in rows, one per record, and
// then taken SNP by SNP into each SNP's read calls (ld/ReadCalls.h), up to
// 64 records at a time: the form of the one-pass reading for runs that pack
// the genotypes, where no genotype record is stored.
#pragma once

#include <cstddef>
#include <cstring>
#include <vector>

#include "SnpData/ld/ReadCalls.h"
#include "SnpData/SnpData.h"

namespace orvsnp {
namespace linkage {

class CCallsBlock {
 public:
  // Fills calls[k] for SNP k, each emptied first, with room for the calls of
  // recordRoom records.
  CCallsBlock(const std::vector<CReadCalls*>& calls, std::size_t recordRoom)
      : calls_(calls),
        rowBytes_(2 * calls.size()),
        blockRows_(BlockRows(rowBytes_)),
        rows_(blockRows_ * rowBytes_) {
    const std::size_t words = (recordRoom + WORD_RECORDS - 1) / WORD_RECORDS * CALL_WORDS;
    for (CReadCalls* snpCalls : calls_) {
      *snpCalls = CReadCalls();
      snpCalls->words.reserve(words);
    }
  }

  // Records per word of the calls; a reading by chunks starts each chunk at
  // a multiple.
  static const std::size_t WORD_RECORDS = 64;

  // The row of the next record.
  char* NextRow() { return rows_.data() + rowCount_ * rowBytes_; }
  std::size_t RowBytes() const { return rowBytes_; }

  // Ends the next record's row; a full block is taken into the calls, and
  // then true.
  bool RowDone() {
    if (++rowCount_ < blockRows_) return false;
    Write();
    return true;
  }

  // Takes the rows gathered into the calls. A SNP with a third code makes
  // the block decline: the calls cannot stand for the genotypes.
  void Write() {
    const std::size_t rowCount = rowCount_;
    rowCount_ = 0;
    if (rowCount == 0 || declined_) return;
    const char* const rows = rows_.data();
    const std::size_t rowBytes = rowBytes_;
    char hap1[WORD_RECORDS] = {};
    char hap2[WORD_RECORDS] = {};
    for (std::size_t k = 0; k < calls_.size(); ++k) {
      const char* codes = rows + 2 * k;
      for (std::size_t r = 0; r < rowCount; ++r, codes += rowBytes) {
        hap1[r] = codes[0];
        hap2[r] = codes[1];
      }
      if (!AppendCalls(*calls_[k], hap1, hap2, rowCount)) {
        declined_ = true;
        return;
      }
    }
  }

  bool Declined() const { return declined_; }

 private:
  // The rows of a block take at most this many bytes.
  static const std::size_t BLOCK_BYTES = std::size_t(8) << 20;

  // Records per block: 64, or, where the rows of 64 records would take more
  // than BLOCK_BYTES, the largest power of two whose rows fit (at least 1),
  // so that the blocks fill the words of 64 records without crossing them.
  static std::size_t BlockRows(std::size_t rowBytes) {
    std::size_t rows = WORD_RECORDS;
    while (rows > 1 && rows * rowBytes > BLOCK_BYTES) rows /= 2;
    return rows;
  }

  const std::vector<CReadCalls*> calls_;
  const std::size_t rowBytes_;
  const std::size_t blockRows_;
  std::vector<char> rows_;
  std::size_t rowCount_ = 0;
  bool declined_ = false;
};

}  // namespace linkage
}  // namespace orvsnp
