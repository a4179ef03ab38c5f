// The pairwise parameter file: which layouts the binary accepts or rejects,
// and what the reader stores.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "PairwiseFixtures.h"
#include "RunBinary.h"
#include "tagreach/TagReach.h"

using namespace pairwise;

namespace {

// A rejected file puts this line on standard output, after the header, while the detail with file
// name and line number goes to standard error. That is why the cases give it as out and not as
// err.
const std::string INVALID = "Invalid par file!!\n";

// text with its line number lineNumber (from 1) replaced; an empty
// replacement removes the line.
std::string WithLine(const std::string& text, int lineNumber, const std::string& replacement) {
  // Works on whole strings, so a replacement may hold a NUL byte. Each kept line gets its newline
  // back, and a lineNumber past the end changes nothing.
  std::istringstream in(text);
  std::string line, result;
  for (int n = 1; std::getline(in, line); ++n) {
    if (n != lineNumber)
      result += line + "\n";
    else if (!replacement.empty())
      result += replacement + "\n";
  }
  return result;
}

// These constants are built in the order they are written, so THREE must stay above ONE_PAIR,
// which uses it.
const PanelPair THREE = Pair("three", "ref3", "test3");
// The layout is fixed by line: ten settings, then all names, all .ped lines and all .info lines.
// One pair gives name 11, .ped 12 and .info 13; two pairs give names 11 and 12, .ped 13 and 14,
// .info 15 and 16. The line numbers passed to WithLine depend on this.
const std::string ONE_PAIR = ParText({}, {THREE});
const std::string NO_PAIRS = ParText({}, {});

// What a run of the pair "three" leaves.
std::map<std::string, std::string> ThreeReports(const std::string& resultBase) {
  // The distribution names do not follow resultBase, because they have a prefix setting of their
  // own. With a single pair the total equals the pair's distribution.
  return {{resultBase + ".three.lst.txt", Expected("three.lst.txt")},
          {"ecdf.three.ecdf.txt", Expected("three.ecdf.txt")},
          {"ecdf.total.ecdf.txt", Expected("three.ecdf.txt")}};
}

// The thresholds are 0, so no SNP is dropped and all 3 reference and 2 test SNPs remain. Nothing
// has been compared before these lines, so the threshold appears as plain 0.
const std::string VERBOSE_THREE =
    "\n"
    "Processing three\n"
    "  Reading ref SNP panel from\n"
    "    Ped:  ref3.ped\n"
    "    Info: ref3.info\n"
    "  Ignoring 0 SNPs with MAF < 0\n"
    "  3 SNPs remain\n"
    "  Reading test SNP panel from\n"
    "    Ped:  test3.ped\n"
    "    Info: test3.info\n"
    "  Ignoring 0 SNPs with MAF < 0\n"
    "  2 SNPs remain\n"
    "  Computing r2\n";

// One parameter file and what the binary must do with it. err stands last and has a default, so
// accepted layouts can leave it out and still have standard error checked to be empty.
struct ParCase {
  const char* reason;
  std::string par;
  int status;
  std::string out;  // after RUN_HEADER
  std::map<std::string, std::string> files;
  std::string err = "";  // the line a rejection adds
};

TEST(PairwiseParFile, AcceptsOrRejectsEachLayoutThroughTheBinary) {
  // Accepted variants must give the same reports as the plain layout, which proves the value that
  // was read: had "window= 500" been taken as 0, no SNP would be tagged and the list would differ.
  // The NUL cases pass an explicit length because a string built from the bare literal would stop
  // at the NUL and look valid; for the prefix it is 15 for the key and =, 3 for res, 1 for the NUL
  // and 1 for x, 20 in all.
  const ParCase cases[] = {
      {"the plain layout runs its pair", ONE_PAIR, 0, "", ThreeReports("out")},
      {"a blank between key and = rejects the file", WithLine(ONE_PAIR, 1, "window =500"), 1,
       INVALID, {},
       "run.par:1: expected a line starting \"window=\", found \"window =500\" (no blank may "
       "stand between a key and its =)\n"},
      {"a blank after = is skipped: the window is 500, not 0",
       WithLine(ONE_PAIR, 1, "window= 500"), 0, "", ThreeReports("out")},
      {"a word after the value is ignored", WithLine(ONE_PAIR, 1, "window=500 bp"), 0, "",
       ThreeReports("out")},
      {"a key in another case rejects the file", WithLine(ONE_PAIR, 1, "Window=500"), 1, INVALID,
       {}, "run.par:1: expected a line starting \"window=\", found \"Window=500\"\n"},
      {"verbose=2 turns progress messages on", WithLine(ONE_PAIR, 4, "verbose=2"), 0,
       VERBOSE_THREE, ThreeReports("out")},
      {"a word instead of a number rejects the file", WithLine(ONE_PAIR, 4, "verbose=on"), 1,
       INVALID, {}, "run.par:4: verbose= takes an integer, found \"verbose=on\"\n"},
      {"a blank before a file prefix is skipped",
       WithLine(ONE_PAIR, 8, "ResultFileBase= res"), 0, "", ThreeReports("res")},
      {"number=0 runs with no pairs", NO_PAIRS, 0, "",
       {{"ecdf.total.ecdf.txt", Expected("empty.ecdf.txt")}}},
      {"a negative number means no list lines", WithLine(NO_PAIRS, 10, "number=-3"), 0, "",
       {{"ecdf.total.ecdf.txt", Expected("empty.ecdf.txt")}}},
      {"a file that ends before the number line rejects", WithLine(NO_PAIRS, 10, ""), 1, INVALID,
       {},
       "run.par: the file ends after line 9; the next line should hold \"number=\" and an "
       "integer\n"},
      {"two pairs with only one .info line reject the file",
       WithLine(ParText({}, {THREE, Pair("two", "ref2", "test3")}), 16, ""), 1, INVALID, {},
       "run.par: the file ends after line 15; the next line should hold the reference and test "
       ".info files of pair 2 of 2 (number= on line 10)\n"},
      {"a name line of two words names the pair by its first word",
       WithLine(ONE_PAIR, 11, "three extra words"), 0, "", ThreeReports("out")},
      {"a .ped line holding one file rejects the file", WithLine(ONE_PAIR, 12, "ref3.ped"), 1,
       INVALID, {},
       "run.par:12: expected the reference and test .ped files of pair 1 of 1 (number= on line "
       "10), found \"ref3.ped\"\n"},
      {"lines after the last list line are not read", ONE_PAIR + "anything at all\n", 0, "",
       ThreeReports("out")},
      {"a NUL byte after a number rejects the file",
       WithLine(ONE_PAIR, 2, std::string("maf1=0.05\0junk", 15)), 1, INVALID, {},
       "run.par:2: a NUL byte; this is not a text file\n"},
      {"a NUL byte in a report prefix rejects the file, not cuts the name",
       WithLine(ONE_PAIR, 8, std::string("ResultFileBase=res\0x", 20)), 1, INVALID, {},
       "run.par:8: a NUL byte; this is not a text file\n"},
  };
  // All layouts share one test, so each gets its own folder and its reason in every message; the
  // EXPECT checks let the later layouts run after a failure.
  for (const ParCase& c : cases) {
    ScratchDir dir;
    CopyPanels(dir);
    dir.Write(PAR_NAME, c.par);
    const RunResult result = RunBinary(dir.Path(), {PAR_NAME});
    EXPECT_EQ(result.status, c.status) << c.reason;
    EXPECT_EQ(result.out, RUN_HEADER + c.out) << c.reason;
    EXPECT_EQ(result.err, c.err) << c.reason;
    std::set<std::string> expectedNames;
    for (const auto& file : c.files) expectedNames.insert(file.first);
    EXPECT_EQ(OutputFiles(dir), expectedNames) << c.reason;
    for (const auto& file : c.files) {
      // A missing file has already failed the comparison of names.
      if (!dir.Exists(file.first)) continue;
      EXPECT_EQ(dir.Read(file.first), file.second) << c.reason << ": " << file.first;
    }
  }
}

// Calls the reader directly, since values such as a flag of 7 or an exact double can't be told
// apart from the reports of a run.
TEST(PairwiseParFileReader, StoresEveryFieldAndAppendsToTheLists) {
  ScratchDir dir;
  dir.Write("p.par",
            "window=250.5\nmaf1=0.01\nmaf2= 2e-2\nverbose=0\nskipself=7\nfreepass=0\n"
            "AllPairRsq=-1\nResultFileBase=results/r\nECDFFileBase=e\nnumber=2\n"
            "a\nb\na.ped at.ped\nb.ped bt.ped\na.info at.info\nb.info bt.info\n");
  // The lists start with one entry each to show that the reader adds to them and does not clear
  // them. They need equal lengths, or the size check tested below would throw.
  PanelFilePairs vped = {{"old.ped", "oldt.ped"}}, vinfo = {{"old.info", "oldt.info"}};
  std::vector<std::string> vname = {"old"};
  orvsnp::opt2 options;
  // ASSERT, because the fields mean nothing if the file was not read.
  ASSERT_TRUE(ReadParFile(dir.PathOf("p.par").c_str(), vped, vinfo, vname, options));
  // The doubles are compared exactly, so the text must convert to the same value as the literal:
  // 2e-2 after a blank has to equal 0.02.
  EXPECT_EQ(options.window, 250.5);
  EXPECT_EQ(options.maf1, 0.01);
  EXPECT_EQ(options.maf2, 0.02);
  EXPECT_FALSE(options.verbose);
  // Any nonzero integer turns a flag on: 7 here and -1 for AllPairRsq.
  EXPECT_TRUE(options.skipself);
  EXPECT_FALSE(options.freepass);
  EXPECT_TRUE(options.AllPairRsq);
  EXPECT_EQ(options.ResultFileBase, "results/r");
  EXPECT_EQ(options.ECDFFileBase, "e");
  EXPECT_EQ(vname, (std::vector<std::string>{"old", "a", "b"}));
  EXPECT_EQ(vped, (PanelFilePairs{{"old.ped", "oldt.ped"}, {"a.ped", "at.ped"}, {"b.ped", "bt.ped"}}));
  EXPECT_EQ(vinfo,
            (PanelFilePairs{{"old.info", "oldt.info"}, {"a.info", "at.info"}, {"b.info", "bt.info"}}));

  // A file that can't be opened is reported by a false return, not by an exception as unequal
  // lists are.
  orvsnp::opt2 unused;
  EXPECT_FALSE(ReadParFile(dir.PathOf("absent.par").c_str(), vped, vinfo, vname, unused));
}

TEST(PairwiseParFileReader, ListsOfUnequalLengthFailTheSizeCheck) {
  ScratchDir dir;
  // A file without pairs adds nothing, so the sizes checked are those the caller passed in.
  dir.Write("p.par", NO_PAIRS);
  const std::string path = dir.PathOf("p.par");
  // Takes the lists by value, so each call starts from its own copies. Returns the text of the
  // failed condition, or an empty string when nothing was thrown.
  auto failureOf = [&](PanelFilePairs vped, PanelFilePairs vinfo, std::vector<std::string> vname) {
    orvsnp::opt2 options;
    try {
      ReadParFile(path.c_str(), vped, vinfo, vname, options);
    } catch (const orvsnp::CFailure& failure) {
      return std::string(failure.what());
    }
    return std::string();
  };
  // Each call breaks at most one condition. One .ped entry against no .info entries fails the
  // first; with both empty, one name fails the second; one entry in each list passes.
  EXPECT_EQ(failureOf({{"a", "b"}}, {}, {}), "vinfo.size() == vped.size()");
  EXPECT_EQ(failureOf({}, {}, {"a"}), "vinfo.size() == vname.size()");
  EXPECT_EQ(failureOf({{"a", "b"}}, {{"c", "d"}}, {"n"}), "");
}

}  // namespace
