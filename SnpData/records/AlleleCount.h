// The allele count shared by genotype SNPs and phased records: both keep two
// codes per sample (hap1, hap2) and derive a major and a minor allele from
// them in the same way.
#pragma once

#include <algorithm>
#include <cstddef>
#include <exception>
#include <utility>
#include <vector>

#include "SnpData/parallel/OrderedParallel.h"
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

namespace alleles_in_order {

const std::size_t RECORDS_PER_CHUNK = 256;

// The records [begin, end) of chunk, counted from the first record set.
inline void ChunkRecords(std::size_t chunk, std::size_t count, std::size_t& begin,
                         std::size_t& end) {
  begin = chunk * RECORDS_PER_CHUNK;
  end = std::min(count, begin + RECORDS_PER_CHUNK);
}

// What SetAlleles changes in a record, kept so that a record set past a
// failure can go back.
struct Alleles {
  char allele1, allele2;
  double maf;
};

// Keeps the alleles of the records of one chunk, then sets them in order;
// marks the chunk failed when one fails and raises its failure.
template <typename Record>
void SetChunk(std::vector<Record>& records, std::size_t first, std::size_t begin,
              std::size_t end, std::vector<Alleles>& before, char& failed) {
  for (std::size_t k = begin; k < end; ++k) {
    const Record& record = records[first + k];
    before[k] = {record.allele1, record.allele2, record.maf};
  }
  try {
    for (std::size_t k = begin; k < end; ++k) records[first + k].SetAlleles();
  } catch (...) {
    failed = 1;
    throw;
  }
}

// Puts back the alleles of the records of every chunk after the first
// failed one that was started: work may have run past the failure.
template <typename Record>
void RestoreAfterFirstFailure(std::vector<Record>& records, std::size_t first, std::size_t count,
                              const std::vector<Alleles>& before, const std::vector<char>& started,
                              const std::vector<char>& failed) {
  const std::size_t firstFailed =
      static_cast<std::size_t>(std::find(failed.begin(), failed.end(), 1) - failed.begin());
  for (std::size_t chunk = firstFailed + 1; chunk < started.size(); ++chunk) {
    if (!started[chunk]) continue;
    std::size_t begin, end;
    ChunkRecords(chunk, count, begin, end);
    for (std::size_t k = begin; k < end; ++k) {
      Record& record = records[first + k];
      record.allele1 = before[k].allele1;
      record.allele2 = before[k].allele2;
      record.maf = before[k].maf;
    }
  }
}

}  // namespace alleles_in_order

/*
 * Calls SetAlleles on records[first], records[first + 1], ... as a loop in
 * that order would, with the records spread over the workers in chunks.
 * When one fails, the panel is left as the loop leaves it: the records
 * before it set, it as its count left it, the later ones as they were, and
 * its failure raised.
 */
template <typename Record>
void SetAllelesInOrder(std::vector<Record>& records, std::size_t first = 0) {
  using namespace alleles_in_order;
  if (first >= records.size()) return;
  const std::size_t count = records.size() - first;
  const std::size_t chunkCount = (count + RECORDS_PER_CHUNK - 1) / RECORDS_PER_CHUNK;
  std::vector<Alleles> before(count);
  std::vector<char> started(chunkCount, 0);
  std::vector<char> failed(chunkCount, 0);
  try {
    RunChunksInOrder(
        chunkCount,
        [&](std::size_t chunk) {
          std::size_t begin, end;
          ChunkRecords(chunk, count, begin, end);
          started[chunk] = 1;
          SetChunk(records, first, begin, end, before, failed[chunk]);
        },
        [](std::size_t) {});
  } catch (...) {
    RestoreAfterFirstFailure(records, first, count, before, started, failed);
    throw;
  }
}

}  // namespace orvsnp
