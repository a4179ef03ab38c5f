// What every panel reader shares: the failure messages of its two files and
// the line count that sizes a panel's sample vectors.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <fstream>
#include <istream>
#include <string>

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

// Opens path for token reading; false when it cannot be opened. A directory
// opens as a stream but reads as nothing, which a reader would take for an
// empty file (a haplotype file of no samples, say), so it counts as a file
// that cannot be opened.
inline bool OpenForReading(std::ifstream& in, const std::string& path) {
  struct stat status;
  if (::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) return false;
  in.open(path);
  return in.is_open();
}

// Number of lines of a stream: blank lines count, and so does a last line
// without a final line feed.
inline std::size_t CountLines(std::istream& in) {
  std::size_t lineCount = 0;
  std::string line;
  while (std::getline(in, line)) ++lineCount;
  return lineCount;
}

}  // namespace reader
}  // namespace orvsnp
