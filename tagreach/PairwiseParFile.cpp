// Reader of the pairwise batch parameter file: nine option lines, the number
// of pairs, then per pair a name line, a .ped line and an .info line, each
// list in its own block.
#include <string>

#include "tagreach/ParFileScanner.h"
#include "tagreach/TagReach.h"

namespace {

// "the .ped files of pair 2 of 3 (number= on line 10)".
std::string ListLine(const char* what, int pair, int pairCount, int numberLine) {
  return std::string(what) + " of pair " + std::to_string(pair + 1) + " of " +
         std::to_string(pairCount) + " (number= on line " + std::to_string(numberLine) + ")";
}

}  // namespace

bool ReadParFile(const char* path, PanelFilePairs& vped, PanelFilePairs& vinfo,
                 std::vector<std::string>& vname, orvsnp::opt2& options) {
  CParFileText text(path);
  std::string problem;
  return ReadParFile(text, vped, vinfo, vname, options, problem);
}

// Reads the layout line by line; every line must match its pattern (key at
// the very start, blanks before the value skipped, a number ending at a
// blank or the line end, anything after a blank ignored). Appends to the
// three lists without emptying them. Returns false on an unreadable file, a
// missing line or a line that does not match, with problem naming it; the
// fields of options set before that keep their values. Lines after the last
// list line are not read.
bool ReadParFile(CParFileText& text, PanelFilePairs& vped, PanelFilePairs& vinfo,
                 std::vector<std::string>& vname, orvsnp::opt2& options, std::string& problem) {
  CParFileScanner scan(text);
  int pairCount = 0;
  const bool optionsRead =
      scan.Number("window", options.window) && scan.Number("maf1", options.maf1) &&
      scan.Number("maf2", options.maf2) && scan.Flag("verbose", options.verbose) &&
      scan.Flag("skipself", options.skipself) && scan.Flag("freepass", options.freepass) &&
      scan.Flag("AllPairRsq", options.AllPairRsq) &&
      scan.Word("ResultFileBase", "a file name prefix", options.ResultFileBase) &&
      scan.Word("ECDFFileBase", "a file name prefix", options.ECDFFileBase) &&
      scan.Integer("number", pairCount);
  if (!optionsRead) {
    problem = scan.Problem();
    return false;
  }
  const int numberLine = scan.LineNumber();

  for (int i = 0; i < pairCount; ++i) {
    std::string name;
    if (!scan.Word("", ListLine("the name", i, pairCount, numberLine).c_str(), name)) {
      problem = scan.Problem();
      return false;
    }
    vname.push_back(name);
  }
  for (int i = 0; i < pairCount; ++i) {
    std::pair<std::string, std::string> pedFiles;
    if (!scan.WordPair(
            ListLine("the reference and test .ped files", i, pairCount, numberLine).c_str(),
            pedFiles)) {
      problem = scan.Problem();
      return false;
    }
    vped.push_back(pedFiles);
  }
  for (int i = 0; i < pairCount; ++i) {
    std::pair<std::string, std::string> infoFiles;
    if (!scan.WordPair(
            ListLine("the reference and test .info files", i, pairCount, numberLine).c_str(),
            infoFiles)) {
      problem = scan.Problem();
      return false;
    }
    vinfo.push_back(infoFiles);
  }

  orvsnp::Require(vinfo.size() == vped.size(), "vinfo.size() == vped.size()");
  orvsnp::Require(vinfo.size() == vname.size(), "vinfo.size() == vname.size()");
  return true;
}
