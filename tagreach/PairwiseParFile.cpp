// Reader of the pairwise batch parameter file: nine option lines, the number
// of pairs, then per pair a name line, a .ped line and an .info line, each
// list in its own block.
#include <cstdio>
#include <limits>
#include <memory>
#include <string>

#include "tagreach/TagReach.h"

namespace {

// A line, its line end included, holds at most LINE_BUFFER_SIZE - 1 bytes.
const int LINE_BUFFER_SIZE = 256;

struct FileCloser {
  void operator()(FILE* file) const { std::fclose(file); }
};
typedef std::unique_ptr<FILE, FileCloser> ParFile;

// Reads the next line into buffer; false when there is none.
bool NextLine(FILE* file, char (&buffer)[LINE_BUFFER_SIZE]) {
  return std::fgets(buffer, LINE_BUFFER_SIZE, file) != nullptr;
}

// ReadDouble and ReadInt match the next line against a pattern with one
// number conversion.
bool ReadDouble(FILE* file, const char* pattern, double& value) {
  char line[LINE_BUFFER_SIZE];
  return NextLine(file, line) && std::sscanf(line, pattern, &value) == 1;
}

// An integer is scanned as a long (patterns with %ld): %d leaves a number
// beyond int undefined, and glibc cuts it to its low 32 bits, so that
// number=4294967297 would read as 1. A number that does not fit in an int
// does not match.
bool ReadInt(FILE* file, const char* pattern, int& value) {
  char line[LINE_BUFFER_SIZE];
  long wide = 0;
  if (!NextLine(file, line) || std::sscanf(line, pattern, &wide) != 1) return false;
  if (wide < std::numeric_limits<int>::min() || wide > std::numeric_limits<int>::max()) return false;
  value = static_cast<int>(wide);
  return true;
}

// A flag is an integer value; any value but 0 counts as true.
bool ReadFlag(FILE* file, const char* pattern, bool& flag) {
  int value = 0;
  if (!ReadInt(file, pattern, value)) return false;
  flag = value != 0;
  return true;
}

// A token cannot be longer than the line it comes from, so a destination of
// the line buffer's size always holds it.
bool ReadToken(FILE* file, const char* pattern, std::string& token) {
  char line[LINE_BUFFER_SIZE];
  char value[LINE_BUFFER_SIZE];
  if (!NextLine(file, line) || std::sscanf(line, pattern, value) != 1) return false;
  token = value;
  return true;
}

bool ReadTokenPair(FILE* file, std::pair<std::string, std::string>& tokens) {
  char line[LINE_BUFFER_SIZE];
  char first[LINE_BUFFER_SIZE];
  char second[LINE_BUFFER_SIZE];
  if (!NextLine(file, line) || std::sscanf(line, "%s %s", first, second) != 2) return false;
  tokens = std::make_pair(std::string(first), std::string(second));
  return true;
}

}  // namespace

// Reads the layout line by line; every line must match its pattern (key at
// the very start, blanks before the value skipped, anything after it
// ignored). Appends to the three lists without emptying them. Returns false
// on an unreadable file, a missing line or a line that does not match; the
// fields of options set before that keep their values. Lines after the last
// list line are not read.
bool ReadParFile(const char* path, PanelFilePairs& vped, PanelFilePairs& vinfo,
                 std::vector<std::string>& vname, orvsnp::opt2& options) {
  ParFile file(std::fopen(path, "r"));
  if (!file) return false;
  FILE* in = file.get();

  int pairCount = 0;
  if (!ReadDouble(in, "window=%lf", options.window)) return false;
  if (!ReadDouble(in, "maf1=%lf", options.maf1)) return false;
  if (!ReadDouble(in, "maf2=%lf", options.maf2)) return false;
  if (!ReadFlag(in, "verbose=%ld", options.verbose)) return false;
  if (!ReadFlag(in, "skipself=%ld", options.skipself)) return false;
  if (!ReadFlag(in, "freepass=%ld", options.freepass)) return false;
  if (!ReadFlag(in, "AllPairRsq=%ld", options.AllPairRsq)) return false;
  if (!ReadToken(in, "ResultFileBase=%s", options.ResultFileBase)) return false;
  if (!ReadToken(in, "ECDFFileBase=%s", options.ECDFFileBase)) return false;
  if (!ReadInt(in, "number=%ld", pairCount)) return false;

  for (int i = 0; i < pairCount; ++i) {
    std::string name;
    if (!ReadToken(in, "%s", name)) return false;
    vname.push_back(name);
  }
  for (int i = 0; i < pairCount; ++i) {
    std::pair<std::string, std::string> pedFiles;
    if (!ReadTokenPair(in, pedFiles)) return false;
    vped.push_back(pedFiles);
  }
  for (int i = 0; i < pairCount; ++i) {
    std::pair<std::string, std::string> infoFiles;
    if (!ReadTokenPair(in, infoFiles)) return false;
    vinfo.push_back(infoFiles);
  }

  orvsnp::Require(vinfo.size() == vped.size(), "vinfo.size() == vped.size()");
  orvsnp::Require(vinfo.size() == vname.size(), "vinfo.size() == vname.size()");
  return true;
}
