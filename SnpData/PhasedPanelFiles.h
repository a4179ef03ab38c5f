// What the Broad and Oxford readers of phased-haplotype panels share: their
// failure messages and the line count that sets a panel's sample count.
#pragma once

#include <cstddef>
#include <fstream>
#include <string>
#include <vector>

#include "SnpData.h"

namespace orvsnp {
namespace phased {

const char* const NO_SNP_RECORD = "Invalid info file format!";
const char* const FILES_DO_NOT_MATCH = "Ped file and info file do not match";

inline std::string CannotOpenInfoFile(const std::string& path) {
  return "Can not open info file :" + path + ", make sure the file exist.";
}

inline std::string CannotOpenHapsFile(const std::string& path) {
  return "Can not open ped file :" + path + ", make sure the file exist.";
}

// Opens a haplotype file for token reading; fails when it cannot be opened.
inline void OpenHapsFile(const std::string& path, std::ifstream& in) {
  in.open(path);
  if (!in.is_open()) throw CFailure(CannotOpenHapsFile(path));
}

// Number of lines of a haplotype file: blank lines count, and so does a last
// line without a line break. Two lines make one sample.
inline std::size_t CountHapsFileLines(const std::string& path) {
  std::ifstream in;
  OpenHapsFile(path, in);
  std::size_t lineCount = 0;
  std::string line;
  while (std::getline(in, line)) ++lineCount;
  return lineCount;
}

// Gives every record one entry per sample; new entries are the missing pair
// ('0', '0'), which entries never reached by the reading keep.
inline void SizeHaplotypes(std::vector<HaplotypeData>& haplo, std::size_t sampleCount) {
  for (HaplotypeData& record : haplo) record.haps.resize(sampleCount);
}

}  // namespace phased
}  // namespace orvsnp
