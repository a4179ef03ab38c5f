// The entry point through the real binary: mode selection, options, usage
// text and command-line errors.
#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "RunBinary.h"
#include "tagreach/TagReach.h"

namespace {

// Runs the tagreach binary on lists of words and holds its output and exit status against fixed
// text, byte for byte. Two parameterised suites each push a table of cases through one test body:
// one for option runs, one for runs whose single argument is a parameter file. The ProcessArgs
// tests instead call process_args inside the test process, through Parse, which hands back the
// filled record. The expected strings are shared between cases, so rewording one here shifts the
// expectation of several cases at once.
const std::string SINGLE = "Program now runs in single marker mode.\n";
const std::string MULTIPLE = "Program now runs in multiple marker mode.\n";
// Closes stderr for a scan error, after a line naming the option at fault. A missing file option
// is reported without it.
const std::string PROBLEM = "tagreach: problem processing command-line args\n";
const std::string USAGE =
    "\ntagreach\n  Analyzes the extent to which a panel of SNP markers covers a reference set.\n"
    "USAGE:\n  [options]\n"
    "OPTIONS:\n"
    "  -h                  Print usage information\n"
    "  -pedFile1 <file>    Specify .ped (linkage format) file for panel 1.\n"
    "  -info1 <file>       Specify .info (linkage format) file for panel 1.\n"
    "  -pedFile2 <file>    Specify .ped (linkage format) file for panel 2.\n"
    "  -info2 <file>       Specify .info (linkage format) file for panel 2.\n"
    "  -window <win>       Analyze SNPs within a distance <win> of each other.\n"
    "  -maf1 <maf1>       Filter out SNPs with maf < maf1 in panel 1 (default is 0).\n"
    "  -maf2 <maf2>       Filter out SNPs with maf < maf2 in panel 2 (default is 0).\n"
    "\n";

// One run of the binary: the words after the program name and the exact streams and exit status
// they must give.
struct CommandLineCase {
  // Doubles as the case's printed name, so a failure can be told apart from its neighbours.
  const char* reason;
  std::vector<std::string> args;
  std::string out;
  std::string err;
  int status;
};

// Cases show as their reasons in test output.
void PrintTo(const CommandLineCase& c, std::ostream* out) { *out << c.reason; }

class CommandLine : public ::testing::TestWithParam<CommandLineCase> {};

// Starts the binary in a new, empty directory for each case. The checks are EXPECT, so one run
// reports a wrong stream and a wrong status together.
TEST_P(CommandLine, WritesExactStreamsAndStatus) {
  const CommandLineCase& c = GetParam();
  ScratchDir dir;
  RunResult result = RunBinary(dir.Path(), c.args);
  EXPECT_EQ(result.out, c.out) << c.reason;
  EXPECT_EQ(result.err, c.err) << c.reason;
  EXPECT_EQ(result.status, c.status) << c.reason;
  // Holds for the help runs with status 0 as well as the errors: the directory started empty, so
  // any entry comes from the run.
  EXPECT_TRUE(dir.List().empty()) << c.reason << ": no file may be written";
}

// The four file options with names that exist nowhere in the scratch directory. A case that still
// ends with status 0 shows that help is answered before the files are opened.
const std::vector<std::string> ALL_FILES = {"-pedFile1", "a.ped", "-pedFile2", "b.ped",
                                            "-info1",    "a.info", "-info2",   "b.info"};

// Returns head followed by tail. head is taken by value and tail is only read, so ALL_FILES keeps
// its words whichever side it is passed on.
std::vector<std::string> With(std::vector<std::string> head, const std::vector<std::string>& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

// The mode line is expected on stdout even when the run fails, as the mode is announced before the
// options are judged. Order matters in several cases. In "-h -pedFile1 -pedFile2 -info1 c -info2
// d" the word -pedFile2 becomes the name for -pedFile1, so panel 2 has no .ped and that is the
// complaint. In "-x -pedFile1" only -x is reported, although -pedFile1 lacks its argument too.
// Help wins only once the scan has succeeded and four file names are present.
INSTANTIATE_TEST_SUITE_P(
    Options, CommandLine,
    ::testing::Values(
        CommandLineCase{"no arguments is a two-panel run missing its first file", {}, SINGLE,
                        "Must specify .ped file with -pedFile1 option\n"
                        "Run 'tagreach --help' for the run modes and options.\n",
                        1},
        CommandLineCase{"help with all four files prints usage and reads nothing",
                        With({"-h"}, ALL_FILES), SINGLE + USAGE, "", 0},
        CommandLineCase{"-help is the long form", With(ALL_FILES, {"-help"}), SINGLE + USAGE, "", 0},
        CommandLineCase{"help does not excuse a missing file option",
                        {"-h", "-pedFile1", "a", "-pedFile2", "b", "-info1", "c"}, SINGLE,
                        "Must specify .ped file with -infoFile2 option\n"
                        "The .info file of panel 2 is given with -info2 <file>.\n",
                        1},
        CommandLineCase{"missing files are reported in field order",
                        {"-info2", "d", "-pedFile1", "a", "-pedFile2", "b"}, SINGLE,
                        "Must specify .ped file with -infoFile1 option\n"
                        "The .info file of panel 1 is given with -info1 <file>.\n",
                        1},
        CommandLineCase{"an option argument is taken whatever it looks like",
                        {"-h", "-pedFile1", "-pedFile2", "-info1", "c", "-info2", "d"}, SINGLE,
                        "Must specify .ped file with -pedFile2 option\n", 1},
        CommandLineCase{"options are case-sensitive", With(ALL_FILES, {"-skipself"}), SINGLE,
                        "ERROR: tagreach: unrecognized option: -skipself\n" + PROBLEM, 1},
        CommandLineCase{"a lone dash is an unrecognised option", {"-", "-h"}, SINGLE,
                        "ERROR: tagreach: unrecognized option: -\n" + PROBLEM, 1},
        CommandLineCase{"the first unrecognised option ends the scan",
                        {"-x", "-pedFile1"}, SINGLE,
                        "ERROR: tagreach: unrecognized option: -x\n" + PROBLEM, 1},
        CommandLineCase{"a file option at the end lacks its argument", {"-h", "-pedFile1"}, SINGLE,
                        "must provide a filename with -pedFile1 option\n" + PROBLEM, 1},
        CommandLineCase{"a number option at the end lacks its argument", With(ALL_FILES, {"-window"}),
                        SINGLE, "must provide a filename with -window option\n" + PROBLEM, 1},
        CommandLineCase{"maf2 at the end lacks its argument", With(ALL_FILES, {"-maf2"}), SINGLE,
                        "must provide a filename with -maf2 option\n" + PROBLEM, 1},
        CommandLineCase{"words without a dash are passed over",
                        With({"extra", "-h", "words"}, ALL_FILES), SINGLE + USAGE, "", 0},
        CommandLineCase{"flags and numbers are accepted before help",
                        With({"-v", "-skipSelf", "-freePass", "-window", "12.5", "-maf1", "0.1", "-h"},
                             ALL_FILES),
                        SINGLE + USAGE, "", 0}));

// With exactly one argument the argument names a parameter file; the fourth
// character of its second line picks the run.
struct ParFileCase {
  const char* reason;
  const char* content;  // nullptr: the file does not exist
  // Just the part of stdout between the opening "Reading par file from" line and the closing
  // "Invalid par file!!" line, which the test adds itself.
  std::string out;
  std::string err;  // the line the rejection adds
};

void PrintTo(const ParFileCase& c, std::ostream* out) { *out << c.reason; }

class ModeSelection : public ::testing::TestWithParam<ParFileCase> {};

// Each file is invalid on purpose: the run stops at its first bad line, and the mode line already
// printed shows which reader was chosen.
TEST_P(ModeSelection, PicksTheRunFromTheSecondLine) {
  const ParFileCase& c = GetParam();
  ScratchDir dir;
  // A null content leaves the directory empty, which differs from "", where an empty run.par is
  // written.
  if (c.content != nullptr) dir.Write("run.par", c.content);
  RunResult result = RunBinary(dir.Path(), {"run.par"});
  EXPECT_EQ(result.out, "Reading par file from run.par\n" + c.out + "Invalid par file!!\n") << c.reason;
  EXPECT_EQ(result.err, c.err) << c.reason;
  EXPECT_EQ(result.status, 1) << c.reason;
}

// The pairwise run prints a second reading line after its mode line; the multi-marker run does
// not. Must stay below SINGLE, since constants of one file are initialised in order of definition.
const std::string PAIRWISE = SINGLE + "Reading par file ... \n";

// In "maf1=x" the fourth character is '1', which gives the pairwise run; in "maf=x" it is '=',
// which gives the other. "ab" has no fourth character and also falls to the multi-marker run. For
// the one-line file "abc1" the first line is still there when the second is looked for, so its '1'
// selects the pairwise run.
INSTANTIATE_TEST_SUITE_P(
    ParFiles, ModeSelection,
    ::testing::Values(
        ParFileCase{"maf1= on the second line is the pairwise run", "window=1\nmaf1=x\n", PAIRWISE,
                    "run.par:2: maf1= takes a number, found \"maf1=x\"\n"},
        ParFileCase{"maf= on the second line is the multi-marker run", "window=1\nmaf=x\n", MULTIPLE,
                    "run.par:2: maf= takes a number, found \"maf=x\"\n"},
        ParFileCase{"a second line of two characters is the multi-marker run", "window=1\nab\n",
                    MULTIPLE, "run.par:2: expected a line starting \"maf=\", found \"ab\"\n"},
        ParFileCase{"a one-line file keeps its line in the buffer", "abc1\n", PAIRWISE,
                    "run.par:1: expected a line starting \"window=\", found \"abc1\"\n"},
        ParFileCase{"an empty file leaves the buffer empty", "", MULTIPLE,
                    "run.par: the file ends before line 1; the next line should hold \"window=\" and "
                    "a number\n"},
        ParFileCase{"a file that does not exist goes to the multi-marker reader", nullptr, MULTIPLE,
                    "run.par: cannot be read: No such file or directory\n"}));

// One argument is taken as a file name even if it looks like an option, so help needs a second
// word. No file called -h exists here, hence the multi-marker reader and status 1.
TEST(ModeSelectionSingleArgument, DashHAloneNamesAParameterFile) {
  ScratchDir dir;
  RunResult result = RunBinary(dir.Path(), {"-h"});
  EXPECT_EQ(result.out, "Reading par file from -h\n" + MULTIPLE + "Invalid par file!!\n");
  EXPECT_EQ(result.status, 1);
}

// process_args fills the option record; checked directly for values that do
// not show in the streams.
orvsnp::opt Parse(std::vector<std::string> words) {
  // The program name goes in before the pointers are collected: a later insert could move the
  // strings and leave argv dangling.
  words.insert(words.begin(), "tagreach");
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(&w[0]);
  orvsnp::opt options;
  options.window = -1;  // process_args must reset every field
  // Messages of process_args are swallowed by pointing cerr at a local buffer. The old buffer has
  // to be put back before return, because ignored dies with this function.
  std::streambuf* saved = std::cerr.rdbuf();
  std::ostringstream ignored;
  std::cerr.rdbuf(ignored.rdbuf());
  // EXPECT rather than ASSERT: ASSERT needs a void function and would leave before cerr is
  // restored.
  EXPECT_EQ(process_args(static_cast<int>(argv.size()), argv.data(), &options), 0);
  std::cerr.rdbuf(saved);
  return options;
}

TEST(ProcessArgs, StartsFromDefaultsAndStoresValues) {
  orvsnp::opt options = Parse(ALL_FILES);
  EXPECT_EQ(options.help, 0);
  EXPECT_EQ(options.window, 100000);
  EXPECT_EQ(options.maf1, 0);
  EXPECT_EQ(options.maf2, 0);
  EXPECT_FALSE(options.verbose || options.skipSelf || options.freePass);
  EXPECT_EQ(options.pedFile1, "a.ped");
  EXPECT_EQ(options.info2, "b.info");
}

// strtod's forms, taking the whole argument (numbers that do not are
// refused end to end, in InputChecksTest).
TEST(ProcessArgs, ConvertsNumbersAsStrtodDoes) {
  // Leading blanks, a sign, hexadecimal, a trailing blank and an exponent. The values are exactly
  // representable as doubles, so plain equality is enough.
  struct {
    const char* text;
    double value;
  } cases[] = {{"  1.5e3", 1500}, {"-2", -2}, {"0x10", 16}, {"12 ", 12}, {"1e2", 100}};
  for (const auto& c : cases) {
    orvsnp::opt options = Parse(With({"-window", c.text}, ALL_FILES));
    EXPECT_EQ(options.window, c.value) << c.text;
  }
}

// The scan takes words from left to right: the second -info1 replaces a.info, and -pedFile2
// swallows -v as its file name, so verbose stays off. The switches after it still count, which
// shows that the scan resumes at the right word.
TEST(ProcessArgs, LastValueWinsAndConsumedArgumentsAreNotOptions) {
  orvsnp::opt options = Parse(With(ALL_FILES, {"-info1", "second.info", "-pedFile2", "-v", "-maf2",
                                               "0.25", "-skipSelf", "-freePass"}));
  EXPECT_EQ(options.info1, "second.info");
  EXPECT_EQ(options.pedFile2, "-v");
  EXPECT_FALSE(options.verbose);
  EXPECT_EQ(options.maf2, 0.25);
  EXPECT_TRUE(options.skipSelf);
  EXPECT_TRUE(options.freePass);
}

}  // namespace
