// The allele count shared by genotype SNPs and phased records: both keep two
// codes per sample (hap1, hap2) and derive a major and a minor allele from
// them in the same way.
#pragma once

#include <algorithm>
#include <cstddef>
#include <exception>
#include <utility>
#include <vector>

#include "SnpData/cpu/OrderedParallel.h"
#include "SnpData/SnpData.h"

namespace orvsnp {

/*
 * Counts the codes of calls in order, hap1 before hap2 within each element,
 * skipping `missing`. The first code met becomes allele1, the first other
 * code allele2; a third code fails with "inconsistent alleles found\n" when
 * it is the hap2 of the very element whose hap1 brought allele2, and with
 * "Unexpected value for first allele\n" otherwise. Then allele1 and allele2
 * are swapped when allele2 is strictly more frequent, so a tie keeps the code
 * met first. An allele not met keeps its previous value.
 * Returns the minor-allele frequency count2 / (count1 + count2), 0 without
 * any code.
 */
template <typename Call>
double CountAlleles(const std::vector<Call>& calls, char missing, char& allele1, char& allele2) {
  int count1 = 0;
  int count2 = 0;
  int found = 0;
  for (const Call& call : calls) {
    bool hap1BroughtAllele2 = false;
    for (int side = 0; side < 2; ++side) {
      const char code = side == 0 ? call.hap1 : call.hap2;
      if (code == missing) continue;
      if (found == 0) {
        allele1 = code;
        count1 = 1;
        found = 1;
      } else if (found == 1) {
        if (code == allele1) {
          ++count1;
        } else {
          allele2 = code;
          count2 = 1;
          found = 2;
          hap1BroughtAllele2 = side == 0;
        }
      } else if (code == allele1) {
        ++count1;
      } else if (code == allele2) {
        ++count2;
      } else {
        throw CFailure(side == 1 && hap1BroughtAllele2 ? "inconsistent alleles found\n"
                                                       : "Unexpected value for first allele\n");
      }
    }
  }
  if (count1 < count2) {
    std::swap(allele1, allele2);
    std::swap(count1, count2);
  }
  return count1 > 0 ? static_cast<double>(count2) / (count1 + count2) : 0;
}

/*
 * The allele derivation of records first to the end, by chunks of
 * RECORDS_PER_CHUNK records, each chunk on any worker: a chunk keeps what
 * its records held before, so that a failure can take back the chunks
 * after the one that failed.
 */
template <typename Record>
class CAlleleChunks {
 public:
  CAlleleChunks(std::vector<Record>& records, std::size_t first)
      : records_(records),
        first_(first),
        count_(records.size() - first),
        chunkCount_((count_ + RECORDS_PER_CHUNK - 1) / RECORDS_PER_CHUNK),
        before_(count_),
        started_(chunkCount_, 0),
        failed_(chunkCount_, 0) {}

  std::size_t ChunkCount() const { return chunkCount_; }

  // Keeps the chunk's records as they are, then derives their alleles in
  // order; a failure is raised after the chunk is marked failed.
  void Set(std::size_t chunk) {
    const std::size_t begin = Begin(chunk);
    const std::size_t end = End(chunk);
    started_[chunk] = 1;
    for (std::size_t k = begin; k < end; ++k) {
      const Record& record = records_[first_ + k];
      before_[k] = {record.allele1, record.allele2, record.maf};
    }
    try {
      for (std::size_t k = begin; k < end; ++k) records_[first_ + k].SetAlleles();
    } catch (...) {
      failed_[chunk] = 1;
      throw;
    }
  }

  // After a failure: work may have run past the first failing chunk, so the
  // later chunks that started go back to what they held.
  void RestoreAfterFirstFailure() {
    const std::size_t firstFailed =
        static_cast<std::size_t>(std::find(failed_.begin(), failed_.end(), 1) - failed_.begin());
    for (std::size_t chunk = firstFailed + 1; chunk < chunkCount_; ++chunk) {
      if (!started_[chunk]) continue;
      for (std::size_t k = Begin(chunk); k < End(chunk); ++k) {
        Record& record = records_[first_ + k];
        record.allele1 = before_[k].allele1;
        record.allele2 = before_[k].allele2;
        record.maf = before_[k].maf;
      }
    }
  }

 private:
  static const std::size_t RECORDS_PER_CHUNK = 256;

  struct Alleles {
    char allele1, allele2;
    double maf;
  };

  // The chunk's records, from Begin to End - 1 counted from first.
  std::size_t Begin(std::size_t chunk) const { return chunk * RECORDS_PER_CHUNK; }
  std::size_t End(std::size_t chunk) const {
    return std::min(count_, Begin(chunk) + RECORDS_PER_CHUNK);
  }

  std::vector<Record>& records_;
  const std::size_t first_;
  const std::size_t count_;
  const std::size_t chunkCount_;
  std::vector<Alleles> before_;
  std::vector<char> started_;
  std::vector<char> failed_;
};

/*
 * Calls SetAlleles on records[first], records[first + 1], ... as a loop in
 * that order would, with the records spread over the workers in chunks.
 * When one fails, the panel is left as the loop leaves it: the records
 * before it set, it as its count left it, the later ones as they were, and
 * its failure raised.
 */
template <typename Record>
void SetAllelesInOrder(std::vector<Record>& records, std::size_t first = 0) {
  if (first >= records.size()) return;
  CAlleleChunks<Record> chunks(records, first);
  try {
    RunChunksInOrder(
        chunks.ChunkCount(), [&](std::size_t chunk) { chunks.Set(chunk); }, [](std::size_t) {});
  } catch (...) {
    chunks.RestoreAfterFirstFailure();
    throw;
  }
}

}  // namespace orvsnp
