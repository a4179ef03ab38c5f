// What the Broad and Oxford readers of phased-haplotype panels share.
#pragma once

#include <cstddef>
#include <fstream>
#include <string>
#include <vector>

#include "ReaderMessages.h"
#include "SnpData.h"

namespace orvsnp {
namespace phased {

// Opens a haplotype file for token reading; fails when it cannot be opened.
inline void OpenHapsFile(const std::string& path, std::ifstream& in) {
  in.open(path);
  if (!in.is_open()) throw CFailure(reader::PedOpenFailure(path));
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

}  // namespace phased
}  // namespace orvsnp
