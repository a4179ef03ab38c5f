// What every panel reader shares: the failure messages of its two files, the
// warning of a SNP file whose reading stopped early and the guard against a
// file that changes while it is read.
#pragma once

#include <cstddef>
#include <iostream>
#include <istream>
#include <string>

#include <vector>

#include "SnpData/records/AlleleCount.h"
#include "SnpData/bytes/InputBytes.h"
#include "SnpData/SnpData.h"

namespace orvsnp {
namespace reader {

const char* const INVALID_INFO_FILE = "Invalid info file format!";
const char* const INVALID_PED_FILE = "Invalid ped file format!";
const char* const PED_INFO_MISMATCH = "Ped file and info file do not match";

inline std::string InfoOpenFailure(const std::string& path) {
  return "Can not open info file :" + path + ", make sure the file exist.";
}

inline std::string PedOpenFailure(const std::string& path) {
  return "Can not open ped file :" + path + ", make sure the file exist.";
}

// The failures of taking the bytes of a reader's two files: the .ped or
// haplotype file, and the .info or SNP file.
inline input::CFileFailures PedFileFailures(const std::string& path) {
  return {PedOpenFailure(path), INVALID_PED_FILE};
}

inline input::CFileFailures InfoFileFailures(const std::string& path) {
  return {InfoOpenFailure(path), INVALID_INFO_FILE};
}

// Runs read over the bytes of file; a failure, or a reading that ends,
// while the file changed under it fails naming the file instead.
template <typename Read>
void ReadWatchingChanges(const input::CFileBytes& file, const Read& read) {
  try {
    read();
  } catch (...) {
    file.ThrowIfChanged();
    throw;
  }
  file.ThrowIfChanged();
}

// Derives the alleles of records first to the end, as SetAllelesInOrder
// does; its failure is followed by a line naming the file and the first SNP
// that shows more than two alleles.
template <typename Record>
void SetAllelesNamingFile(std::vector<Record>& records, std::size_t first,
                          const std::string& path) {
  try {
    SetAllelesInOrder(records, first);
  } catch (const CFailure& failure) {
    std::string text = failure.what();
    if (text.empty() || text.back() != '\n') text += '\n';
    for (std::size_t k = first; k < records.size(); ++k) {
      Record copy(records[k]);
      try {
        copy.SetAlleles();
      } catch (const CFailure&) {
        throw CFailure(text + path + ": SNP " + records[k].snpID +
                       " shows more than two different alleles");
      }
    }
    throw;
  }
}

// What stands on the line from start on, for messages: up to its line end,
// at most 60 bytes.
inline std::string LineTextAt(const char* start, const char* end) {
  const char* stop = start;
  while (stop != end && *stop != '\n' && *stop != '\r' && stop - start < 60) ++stop;
  return std::string(start, stop);
}

// The end of the reading of a SNP file whose records are of layout (say
// "a name and a position"), which read snpCount records and stopped at the
// record starting at stop, or at the end of the file when stop is null. A
// file without records fails, with a line naming where the reading stopped;
// a reading that stopped early goes on with the records read, and a warning
// says where it stopped and how many SNPs were read.
inline void EndSnpFileReading(const input::CFileBytes& file, const char* stop,
                              std::size_t snpCount, const std::string& layout) {
  if (snpCount == 0 && stop == nullptr)
    throw CFailure(input::WithLine(
        INVALID_INFO_FILE, file.Path() + ": the file holds no SNP record (" + layout + ")"));
  if (stop == nullptr) return;
  const std::string what =
      "\"" + LineTextAt(stop, file.End()) + "\" is not a full SNP record (" + layout + ")";
  if (snpCount == 0) file.FailAt(INVALID_INFO_FILE, stop, what);
  Warn("warning: " + FileLine(file.Path(), input::LineNumberAt(file.Begin(), stop)) + ": " + what +
       "; reading stopped there with " + std::to_string(snpCount) + " SNPs read");
}

}  // namespace reader
}  // namespace orvsnp
