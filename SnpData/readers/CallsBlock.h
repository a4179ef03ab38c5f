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

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
    std::size_t k = 0;
#if defined(__SSE2__)
    // Eight SNPs at a time (16 code bytes) where the block has rows by 16.
    if (blockRows_ % 16 == 0) {
      alignas(16) char columns[16][WORD_RECORDS] = {};
      for (; k + 8 <= calls_.size(); k += 8) {
        for (std::size_t first = 0; first < rowCount; first += 16)
          TransposeSixteen(rows + first * rowBytes + 2 * k, rowBytes, columns, first);
        for (std::size_t j = 0; j < 8; ++j)
          if (!AppendCalls(*calls_[k + j], columns[2 * j], columns[2 * j + 1], rowCount)) {
            declined_ = true;
            return;
          }
      }
    }
#endif
    char hap1[WORD_RECORDS] = {};
    char hap2[WORD_RECORDS] = {};
    for (; k < calls_.size(); ++k) {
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
#if defined(__SSE2__)
  // Bytes 0 to 15 of 16 rows (from, stride bytes apart) into entries first
  // to first + 15 of the 16 columns: four rounds of interleaving pairs of
  // registers, the rows loaded in bit-reversed order, give the columns.
  static void TransposeSixteen(const char* from, std::size_t stride,
                               char (&columns)[16][WORD_RECORDS], std::size_t first) {
    static const int BIT_REVERSED[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};
    __m128i x[16];
    for (int i = 0; i < 16; ++i)
      x[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + BIT_REVERSED[i] * stride));
    __m128i y[16];
    for (int i = 0; i < 8; ++i) {
      y[2 * i] = _mm_unpacklo_epi8(x[i], x[i + 8]);
      y[2 * i + 1] = _mm_unpackhi_epi8(x[i], x[i + 8]);
    }
    for (int i = 0; i < 8; ++i) {
      x[2 * i] = _mm_unpacklo_epi16(y[i], y[i + 8]);
      x[2 * i + 1] = _mm_unpackhi_epi16(y[i], y[i + 8]);
    }
    for (int i = 0; i < 8; ++i) {
      y[2 * i] = _mm_unpacklo_epi32(x[i], x[i + 8]);
      y[2 * i + 1] = _mm_unpackhi_epi32(x[i], x[i + 8]);
    }
    for (int i = 0; i < 8; ++i) {
      x[2 * i] = _mm_unpacklo_epi64(y[i], y[i + 8]);
      x[2 * i + 1] = _mm_unpackhi_epi64(y[i], y[i + 8]);
    }
    for (int c = 0; c < 16; ++c)
      _mm_store_si128(reinterpret_cast<__m128i*>(columns[c] + first), x[c]);
  }
#endif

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
