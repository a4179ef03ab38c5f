// What the runs check before they trust their input, end to end through the
// binary, one table per area: the samples of the two panels of a comparison,
// numbers on the command line and in parameter files, parent ids of 0, line
// ends and non-regular parameter files, the messages of a rejected parameter
// file, --help and --version, the checks made before the first panel is read,
// and -out. Each row gives the files, the command, the status, both streams
// byte for byte and every file the directory holds afterwards.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "RunBinary.h"
#include "SnpData/cpu/KernelChoice.h"
#include "tagreach/TagReach.h"

namespace {

// Maps a path inside the scratch directory to the bytes of that file. The same type holds a run's
// inputs and its expected reports, so one can be merged into the other. A name holds one content,
// and a later entry for it replaces the earlier one through With().
typedef std::map<std::string, std::string> Files;

// Two linkage panels of the same four unrelated samples, SNP a at 1000 and
// SNP b at 1500 with the same genotypes, homozygous only: r2 is exactly 1.
const std::string PED =
    "F1 S1 0 0 1 1 1 1\nF2 S2 0 0 1 1 1 1\nF3 S3 0 0 1 1 2 2\nF4 S4 0 0 1 1 2 2\n";
// Both panels share the genotype column, and the .info file alone decides whether it is called a
// or b. S1 and S2 carry 1 1, S3 and S4 carry 2 2, so each allele has frequency 0.5, D is 0.5 -
// 0.25 = 0.25, and r2 is 0.0625 / 0.0625 = 1.
const Files LINKAGE = {
    {"a.ped", PED}, {"a.info", "a 1000\n"}, {"b.ped", PED}, {"b.info", "b 1500\n"}};
// The four file options of a complete two-panel run. Rows append further options with Plus(), so
// those come after the files on the command line.
const std::vector<std::string> TWO_PANEL = {"-pedFile1", "a.ped", "-info1", "a.info",
                                            "-pedFile2", "b.ped", "-info2", "b.info"};

// Also the whole standard output of a two-panel run that stops before the comparison, whether an
// option, a missing file or differing samples stopped it.
const std::string SINGLE = "Program now runs in single marker mode.\n";
// A successful two-panel run prints this. A row that expects SINGLE alone therefore also proves
// that the r2 step was not reached.
const std::string COMPUTING = SINGLE + "Computing r2\n";
// Follows the specific message on standard error when an option's value is missing or refused.
// Errors about files or samples come without it.
const std::string PROBLEM = "tagreach: problem processing command-line args\n";
// The first line repeats the path as given on the command line, so rows that read /dev/stdin, a
// FIFO or /dev/fd/63 build their own text instead of using this one.
const std::string PAIRWISE_OUT =
    "Reading par file from run.par\n" + SINGLE + "Reading par file ... \n";
// Rows also expect this mode text for a parameter file that does not exist or whose first line is
// a comment, not just for multi-marker files.
const std::string MULTI_OUT =
    "Reading par file from run.par\nProgram now runs in multiple marker mode.\n";
// Goes to standard output after the mode text, while the message with file, line and cause goes to
// standard error. Rows have to split the two accordingly.
const std::string INVALID = "Invalid par file!!\n";
// Shared tail of the messages about differing sample counts and differing sample records. The part
// before it names the files and the first difference.
const std::string SAME_ORDER =
    "; both .ped files must list the same samples (family and individual ID) in the same order\n";

// The one line of the pair table: SNP a of panel 1 with its position, its partner b from panel 2
// with its position, and r2 with four decimals.
const std::string PAIR_LINE = "a\t1000\tb\t1500\t1.0000\n";

// The distribution for a single pair with r2 of 1: of the 100 bins, indexes 0 to 98 hold 0.0000 in
// both values and index 99 holds 1.0000 in both.
std::string AllInLastBin() {
  std::vector<std::pair<std::string, std::string>> columns(100, {"0.0000", "0.0000"});
  columns[99] = {"1.0000", "1.0000"};
  return TwoPanelDistributionText(columns);
}

// The distribution when no pair was recorded: each bin then prints -nan in both values. The
// comparison is byte for byte, so the minus sign counts too.
std::string NoRecords() {
  return TwoPanelDistributionText(
      std::vector<std::pair<std::string, std::string>>(100, {"-nan", "-nan"}));
}

// The default prefix is the one the binary uses without -out. Rows with -out pass their own
// prefix, which may contain a folder such as runs/chr2.
Files TwoPanelReports(const std::string& prefix = "kesh_chr10") {
  return {{prefix + "_maxr2.txt", PAIR_LINE}, {prefix + "_maxr2_ecdf.txt", AllInLastBin()}};
}

// A window that excludes the pair still leaves both reports: the table exists with no bytes, and
// the distribution holds no records. The run itself succeeds with status 0.
const Files TWO_PANEL_EMPTY = {{"kesh_chr10_maxr2.txt", ""},
                               {"kesh_chr10_maxr2_ecdf.txt", NoRecords()}};

// Names come from the parameter file: res and cdf are the two bases and p is the pair name. With
// one pair in the run, the total distribution equals the distribution of p.
const Files PAIRWISE_REPORTS = {{"res.p.lst.txt", PAIR_LINE},
                                {"cdf.p.ecdf.txt", BatchDistributionText("last")},
                                {"cdf.total.ecdf.txt", BatchDistributionText("last")}};

// The pairwise parameter file of one pair p (a.ped/a.info against b), its
// lines given whole so that a row can change any of them.
std::vector<std::string> PairwiseLines() {
  return {"window=100000",
          "maf1=0",
          "maf2=0",
          "verbose=0",
          "skipself=0",
          "freepass=0",
          "AllPairRsq=0",
          "ResultFileBase=res",
          "ECDFFileBase=cdf",
          "number=1",
          "p",
          "a.ped b.ped",
          "a.info b.info"};
}

// The end is written after the last line as well, so the text finishes with a line end. Passing
// "\r" or "\r\n" gives the same file with other line ends.
std::string Joined(const std::vector<std::string>& lines, const std::string& end = "\n") {
  std::string text;
  for (const std::string& line : lines) text += line + end;
  return text;
}

// The pairwise file with line n (from 1) replaced.
std::string PairwiseWith(int n, const std::string& line) {
  std::vector<std::string> lines = PairwiseLines();
  // n counts from 1, as the run.par:3: style of the messages does, so a row can use one number for
  // both. It has to lie between 1 and 13, because the index is not checked.
  lines[static_cast<size_t>(n - 1)] = line;
  return Joined(lines);
}

// Broad panel: target r1 with predictor r2 in perfect linkage with it.
const std::string BROAD_HAPS = "s1 T A C C\ns1 T G T C\ns2 T A C T\ns2 T G T T\n";
// The first flag marks r1 as the target, the second marks r2 and r3 as predictors. In BROAD_HAPS
// r1 reads A G A G and r2 reads C T C T, so they agree in each row. r3 reads C C T T, which is
// independent of r1 and gives r2 of 0.
const std::string BROAD_SNPS = "r1 100 1 0\nr2 200 0 1\nr3 300 0 1\n";
const std::string HEADER7 =
    "TargetSNP\tPosition\tPredictorOne\tPosition\tPredictorTwo\tPosition\tr^2\n";
// One predictor already reaches r2 of 1, so the second predictor's column holds the fixed phrase
// and its position NA, even though TwoMarker=1 is set. r2 and r3 are not targets and get no line
// of their own.
const std::string BROAD_TABLE = HEADER7 + "r1\t100\tr2\t200\tNo need of 2nd predictor\tNA\t1\n";

std::vector<std::string> MultiLines() {
  // Rows address these 11 lines by number: window= is 1, maf= is 2, OneMarker= is 4, TwoMarker= is
  // 5 and format= is 8. The last two lines name the haplotype file and the SNP file and must match
  // the names used in BroadFiles().
  return {"window=1000",        "maf=0",        "verbose=0",
          "OneMarker=1",        "TwoMarker=1",  "ThreeMarker=0",
          "TwoPanelCoverage=1", "format=Broad", "ResultFileBase=table.txt",
          "panel.haps",         "panel.snps"};
}

std::string MultiWith(int n, const std::string& line) {
  std::vector<std::string> lines = MultiLines();
  // n counts from 1 here too and has to lie between 1 and 11.
  lines[static_cast<size_t>(n - 1)] = line;
  return Joined(lines);
}

Files BroadFiles(const std::string& par) {
  return {{"run.par", par}, {"panel.haps", BROAD_HAPS}, {"panel.snps", BROAD_SNPS}};
}

// Replaces files of the same name and adds new ones. The first argument is taken by value, so
// shared constants such as LINKAGE stay unchanged for the next row.
Files With(Files files, const Files& changes) {
  for (const auto& change : changes) files[change.first] = change.second;
  return files;
}

// Works on a copy, like With(). Erasing a name that is not there changes nothing, so a misspelt
// name would silently leave the file in place.
Files Without(Files files, const std::string& name) {
  files.erase(name);
  return files;
}

// Builds a new argument list from a copy of the head, which keeps TWO_PANEL intact. The order
// matters for options given twice, where the last one counts.
std::vector<std::string> Plus(std::vector<std::string> head, const std::vector<std::string>& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

// One run with everything it is expected to do. Rows are written as brace lists, so the order of
// the fields is part of their meaning. The last three have defaults and may be left out, but a row
// that needs folders must first give an empty shell and an empty made.
struct Row {
  std::string reason;
  Files files;
  std::vector<std::string> args;  // the arguments of tagreach
  int status;
  std::string out;
  std::string err;
  // Empty for a run that must leave nothing behind. A name with a folder, such as
  // out/res.p.lst.txt, has its bytes compared, while the directory listing accounts for the folder
  // alone.
  Files reports;           // every report the run leaves, with its bytes
  std::string shell = "";  // when set, a bash script run instead of args; TAGREACH runs the binary
  // Such an entry, a FIFO for example, is expected in the listing, but its content is not read;
  // reading a FIFO without a writer would block.
  std::vector<std::string> made = {};  // entries the shell script makes
  // Folders made before the run and expected to be there afterwards. They serve as report targets,
  // or stand where a file belongs.
  std::vector<std::string> folders = {};
};

// Sets up a fresh directory, runs the binary directly or through bash, then compares status,
// streams, listing and report bytes. The ASSERT macros return from this function and not from the
// calling test, so a row that breaks off does not keep the following rows from running.
void RunRow(const Row& row) {
  // The rows share these checks, so a failure would point at the same source line for each of
  // them; the trace adds which row it was.
  SCOPED_TRACE(row.reason);
  ScratchDir dir;
  // The names expected after the run. A set keeps them sorted for the comparison with the listing
  // and counts a name once when it is both an input and a report, as in the row where old reports
  // stay.
  std::set<std::string> entries;
  for (const auto& file : row.files) {
    dir.Write(file.first, file.second);
    entries.insert(file.first);
  }
  for (const std::string& folder : row.folders) {
    // Files are written first, so a folder cannot take the name of one of them. The row with a
    // directory as a.info therefore removes that file from its inputs.
    ASSERT_EQ(::mkdir(dir.PathOf(folder).c_str(), 0755), 0) << folder;
    entries.insert(folder);
  }
  for (const std::string& name : row.made) entries.insert(name);
  RunResult result;
  if (row.shell.empty()) {
    result = RunBinary(dir.Path(), row.args);
  } else {
    // exec -a keeps "tagreach" as argv[0], as RunBinary does.
    const std::string script = "TAGREACH() { (exec -a tagreach timeout 60 '" +
                               std::string(TAGREACH_BINARY) + "' \"$@\"); }; " + row.shell;
    // The function definition and the row's script run as one bash command, and the status is that
    // of the script's last command, so each script ends with TAGREACH. The parentheses in the
    // definition make exec replace a subshell and not the script itself. A run that hangs, for
    // example on a FIFO, is ended by timeout after 60 seconds with status 124, which no row
    // expects.
    result = RunCommand("bash", {"bash", "-c", script}, dir.Path(), true);
  }
  // A report inside a folder is left out here, because its folder is already among the entries and
  // the listing is compared at the top level.
  for (const auto& report : row.reports)
    if (report.first.find('/') == std::string::npos) entries.insert(report.first);
  EXPECT_EQ(result.status, row.status);
  EXPECT_EQ(result.out, row.out);
  EXPECT_EQ(result.err, row.err);
  // Comparing the full listing also catches files that should not be there, such as a report begun
  // by a run that then failed. The vector is built from the set, so its order is the sorted one.
  EXPECT_EQ(dir.List(), std::vector<std::string>(entries.begin(), entries.end()))
      << "the files after the run";
  for (const auto& report : row.reports) {
    // Stops the row at a missing report, so Read() is not called for a file that does not exist.
    ASSERT_TRUE(dir.Exists(report.first)) << report.first;
    EXPECT_EQ(dir.Read(report.first), report.second) << report.first;
  }
}

// ---------------------------------------------------------------------------
// The two panels of a comparison hold the same samples in the same order
// ---------------------------------------------------------------------------

std::string Reversed(const std::string& text) {
  // getline removes the line ends and Joined() puts them back, so the result differs from the
  // input in line order alone. The final newline of PED does not produce an empty line.
  std::istringstream in(text);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::reverse(lines.begin(), lines.end());
  return Joined(lines);
}

// The rows cover a differing number of records and differing records at the same place. In the
// first case the message gives both counts, in the second the position and ids of the first
// difference. The families and individual ids together make up the identity, and blank lines are
// not counted as records.
TEST(InputChecks, BothPanelsOfAComparisonHoldTheSameSamplesInTheSameOrder) {
  // Record 1 becomes F4 S4, so the difference shows at the first position.
  const std::string reversed = Reversed(PED);
  const std::string otherFamilies =
      "G1 S1 0 0 1 1 1 1\nG2 S2 0 0 1 1 1 1\nG3 S3 0 0 1 1 2 2\nG4 S4 0 0 1 1 2 2\n";
  // Record 1 still agrees with panel 1. Record 2 repeats F1 S1 where panel 1 has F2 S2, so the
  // message has to name record 2 and say that the ids are repeated instead of printing them.
  const std::string repeated =
      "F1 S1 0 0 1 1 1 1\nF1 S1 0 0 1 1 1 1\nF3 S3 0 0 1 1 2 2\nF4 S4 0 0 1 1 2 2\n";
  // Two pairs sharing panel 1: p compares with b.ped and q with c.ped, whose lines are reversed.
  // AllPairRsq=1 makes p leave its full table, which shows that p was computed before q was
  // refused.
  const std::vector<std::string> pairwiseSecondPair = {"window=100000",
                                                       "maf1=0",
                                                       "maf2=0",
                                                       "verbose=0",
                                                       "skipself=0",
                                                       "freepass=0",
                                                       "AllPairRsq=1",
                                                       "ResultFileBase=res",
                                                       "ECDFFileBase=cdf",
                                                       "number=2",
                                                       "p",
                                                       "q",
                                                       "a.ped b.ped",
                                                       "a.ped c.ped",
                                                       "a.info b.info",
                                                       "a.info b.info"};
  // The short panel is cut with PED.substr(0, PED.find("F3")), which keeps the lines of F1 and F2,
  // hence 2 against 4 in its message. The longer panel adds F5 and gives 5 against 4; its first
  // four records agree, so the count alone decides.
  const std::vector<Row> rows = {
      {"the same samples in the same order run", LINKAGE, TWO_PANEL, 0, COMPUTING, "",
       TwoPanelReports()},
      {"a blank line between records does not move the samples",
       With(LINKAGE, {{"b.ped",
                       "F1 S1 0 0 1 1 1 1\n\nF2 S2 0 0 1 1 1 1\nF3 S3 0 0 1 1 2 2\n"
                       "F4 S4 0 0 1 1 2 2\n"}}),
       TWO_PANEL, 0, COMPUTING, "", TwoPanelReports()},
      {"panel 2's lines in another order fail before the comparison, naming the first record "
       "that differs",
       With(LINKAGE, {{"b.ped", reversed}}),
       TWO_PANEL,
       1,
       SINGLE,
       "The panels hold different samples: sample record 1 is F1 S1 in a.ped but F4 S4 in b.ped" +
           SAME_ORDER,
       {}},
      {"the same individual ids in other families are other samples",
       With(LINKAGE, {{"b.ped", otherFamilies}}),
       TWO_PANEL,
       1,
       SINGLE,
       "The panels hold different samples: sample record 1 is F1 S1 in a.ped but G1 S1 in b.ped" +
           SAME_ORDER,
       {}},
      {"a record repeating an earlier record's ids holds no sample",
       With(LINKAGE, {{"b.ped", repeated}}),
       TWO_PANEL,
       1,
       SINGLE,
       "The panels hold different samples: sample record 2 is F2 S2 in a.ped but a record "
       "repeating the IDs of an earlier one in b.ped" +
           SAME_ORDER,
       {}},
      {"a short panel 2 names both sample counts, before any sample position is used",
       With(LINKAGE, {{"b.ped", PED.substr(0, PED.find("F3"))}}),
       TWO_PANEL,
       1,
       SINGLE,
       "The panels hold different numbers of samples: a.ped has 4 sample records, b.ped has 2" +
           SAME_ORDER,
       {}},
      {"a longer panel 2 fails too",
       With(LINKAGE, {{"b.ped", PED + "F5 S5 0 0 1 1 1 1\n"}}),
       TWO_PANEL,
       1,
       SINGLE,
       "The panels hold different numbers of samples: a.ped has 4 sample records, b.ped has 5" +
           SAME_ORDER,
       {}},
      {"each pair of the pairwise run is checked before its comparison: the first pair's full "
       "table stays",
       With(LINKAGE, {{"c.ped", reversed}, {"run.par", Joined(pairwiseSecondPair)}}),
       {"run.par"},
       1,
       PAIRWISE_OUT,
       "The panels hold different samples: sample record 1 is F1 S1 in a.ped but F4 S4 in c.ped" +
           SAME_ORDER,
       {{"res.p.full.table.txt", PAIR_LINE}}},
  };
  for (const Row& row : rows) RunRow(row);
}

// The bundled example panel, once as it is and once with its lines shuffled.
TEST(InputChecks, ShuffledExamplePanelIsRefused) {
  // The example files are read from the source tree and copied into a scratch directory, so the
  // reports of the runs do not end up beside the examples.
  const std::string examples = std::string(TAGREACH_SOURCE_DIR) + "/examples/";
  const std::string ped = ReadWholeFile(examples + "panel1.ped");
  const std::string info = ReadWholeFile(examples + "panel1.info");
  std::istringstream in(ped);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // Later lines read the first element of both orders and cut the list in half, so an empty or
  // one-line example would make them meaningless. The test ends here in that case.
  ASSERT_GT(lines.size(), 2u);
  // A fixed shuffle: the second half before the first.
  std::vector<std::string> shuffled(lines.begin() + lines.size() / 2, lines.end());
  // With 5 lines the cut falls at index 2 and the new order is 2, 3, 4, 0, 1. No line is lost or
  // doubled, so the sample counts still agree and the difference is one of order.
  shuffled.insert(shuffled.end(), lines.begin(), lines.begin() + lines.size() / 2);
  // Takes the first two words of a .ped line, the family and the individual id, and joins them
  // with one blank as the message does, whatever blanks separate them in the file.
  const auto ids = [](const std::string& line) {
    std::istringstream words(line);
    std::string family, individual;
    words >> family >> individual;
    return family + " " + individual;
  };
  // Both panels use the same .info file, so the two .ped files are the one thing that can differ
  // between the runs.
  const std::vector<std::string> args = {"-pedFile1", "panel.ped", "-info1", "panel.info",
                                         "-pedFile2", "other.ped", "-info2", "panel.info"};
  ScratchDir dir;
  dir.Write("panel.ped", ped);
  dir.Write("panel.info", info);
  dir.Write("other.ped", ped);
  // The control run: the panel compared with itself succeeds. Without it, a failure of the second
  // run could come from the example data and not from the order.
  const RunResult same = RunBinary(dir.Path(), args);
  EXPECT_EQ(same.status, 0) << same.err;
  // Overwrites panel 2 in the same directory. The reports of the first run are still there, which
  // does no harm because this test does not compare the listing.
  dir.Write("other.ped", Joined(shuffled));
  const RunResult result = RunBinary(dir.Path(), args);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, SINGLE);
  // The ids are taken from the lines actually read, so the expectation follows the example files
  // when they change. It relies on the first lines of the two orders belonging to different
  // samples.
  EXPECT_EQ(result.err, "The panels hold different samples: sample record 1 is " + ids(lines[0]) +
                            " in panel.ped but " + ids(shuffled[0]) + " in other.ped" + SAME_ORDER);
}

// ---------------------------------------------------------------------------
// Numbers take their whole text
// ---------------------------------------------------------------------------

TEST(InputChecks, NumbersTakeTheirWholeText) {
  // SNPs a and b lie 500 apart: a window of 600 pairs them, one of 100 does not.
  const auto window = [](const std::string& text, bool pairs) {
    // Status and output are the same either way, so the reports are what show which number was
    // understood: one pair for 600, an empty table for 100.
    return Row{"-window " + text + (pairs ? " is 600" : " is 100"),
               LINKAGE,
               Plus(TWO_PANEL, {"-window", text}),
               0,
               COMPUTING,
               "",
               pairs ? TwoPanelReports() : TWO_PANEL_EMPTY};
  };
  // The message quotes the text exactly as given, so an empty value appears as two quotes with
  // nothing between them. No report may be left.
  const auto refused = [](const std::string& option, const std::string& text) {
    return Row{option + " " + text + " is refused naming the option and the text",
               LINKAGE,
               Plus(TWO_PANEL, {option, text}),
               1,
               SINGLE,
               option + " takes a finite number, not \"" + text + "\"\n" + PROBLEM,
               {}};
  };
  // The same line number places the text in the file and appears in the expected message, so the
  // two cannot drift apart.
  const auto pairwiseRefused = [](int line, const std::string& text, const std::string& problem) {
    return Row{"pairwise " + text + " is refused",
               With(LINKAGE, {{"run.par", PairwiseWith(line, text)}}),
               {"run.par"},
               1,
               PAIRWISE_OUT + INVALID,
               "run.par:" + std::to_string(line) + ": " + problem + "\n",
               {}};
  };
  // Reading a value is proved by its effect: rows with an equivalent spelling of 100000 expect the
  // ordinary reports, while rows with another value pass the reports that follow from it.
  const auto pairwiseReads = [](int line, const std::string& text, const Files& reports) {
    return Row{"pairwise " + text + " is accepted",
               With(LINKAGE, {{"run.par", PairwiseWith(line, text)}}),
               {"run.par"},
               0,
               PAIRWISE_OUT,
               "",
               reports};
  };
  // A window of -5 admits no partner for a. The SNP still gets its line, with an empty partner
  // name, position -1 and r2 0.0000, and is counted as untagged.
  const Files untagged = {{"res.p.lst.txt", "a\t1000\t\t-1\t0.0000\n"},
                          {"cdf.p.ecdf.txt", BatchDistributionText("untagged")},
                          {"cdf.total.ecdf.txt", BatchDistributionText("untagged")}};
  // Spellings of one number have to give one result: 0x258 is 512 + 80 + 8 = 600, as is 6e2, and
  // 0x186A0 is 100000, as is 1e5. number= takes no hexadecimal, so 0x1 ends after the 0. maf1=0.7
  // exceeds 0.5, the highest possible minor allele frequency, so the table stays empty. number=-2
  // runs no pair and leaves just the total distribution.
  const std::vector<Row> rows = {
      window("600", true),
      window(" 600 ", true),
      window("0x258", true),
      window("6e2", true),
      window("600.0", true),
      window("100", false),
      refused("-window", "100kb"),
      refused("-window", "abc"),
      refused("-window", ""),
      refused("-window", "6e2x"),
      refused("-maf1", "five"),
      refused("-maf2", "0.05,"),
      pairwiseRefused(
          1, "window=100kb",
          "window= value \"100\" is followed directly by \"kb\"; a value ends at a blank "
          "or the line end"),
      pairwiseRefused(
          2, "maf1=0,05",
          "maf1= value \"0\" is followed directly by \",05\"; a value ends at a blank or "
          "the line end"),
      pairwiseRefused(
          4, "verbose=1x",
          "verbose= value \"1\" is followed directly by \"x\"; a value ends at a blank or "
          "the line end"),
      pairwiseRefused(
          10, "number=0x1",
          "number= value \"0\" is followed directly by \"x1\"; a value ends at a blank or "
          "the line end"),
      pairwiseRefused(
          1, "window=1e",
          "window= value \"1\" is followed directly by \"e\"; a value ends at a blank or "
          "the line end"),
      pairwiseReads(1, "window=1e5", PAIRWISE_REPORTS),
      pairwiseReads(1, "window=0x186A0", PAIRWISE_REPORTS),
      pairwiseReads(1, "window=100000 bp, a note", PAIRWISE_REPORTS),
      pairwiseReads(1, "window=100000\tnote", PAIRWISE_REPORTS),
      pairwiseReads(1, "window=-5", untagged),
      pairwiseReads(2, "maf1=0.7",
                    {{"res.p.lst.txt", ""},
                     {"cdf.p.ecdf.txt", BatchDistributionText("none")},
                     {"cdf.total.ecdf.txt", BatchDistributionText("none")}}),
      pairwiseReads(10, "number=-2", {{"cdf.total.ecdf.txt", BatchDistributionText("none")}}),
      {"multi-marker window=1000x is refused",
       BroadFiles(MultiWith(1, "window=1000x")),
       {"run.par"},
       1,
       MULTI_OUT + INVALID,
       "run.par:1: window= value \"1000\" is followed directly by \"x\"; a value ends at a blank "
       "or "
       "the line end\n",
       {}},
      {"multi-marker TwoMarker=1; is refused",
       BroadFiles(MultiWith(5, "TwoMarker=1;")),
       {"run.par"},
       1,
       MULTI_OUT + INVALID,
       "run.par:5: TwoMarker= value \"1\" is followed directly by \";\"; a value ends at a blank "
       "or "
       "the line end\n",
       {}},
      {"multi-marker text after a blank is ignored",
       BroadFiles(MultiWith(2, "maf=0 (keep all)")),
       {"run.par"},
       0,
       MULTI_OUT,
       "",
       {{"table.txt", BROAD_TABLE}}},
  };
  for (const Row& row : rows) RunRow(row);
}

// ---------------------------------------------------------------------------
// A parent written 0 is no parent
// ---------------------------------------------------------------------------

TEST(InputChecks, ParentZeroIsNoParentEvenBesideASampleNamedZero) {
  // Family F1 holds a sample whose individual id is 0; the other three have
  // father and mother 0. All four are founders, so r2 counts all of them.
  const std::string zeroPed =
      "F1 0 0 0 1 1 1 1\nF1 A 0 0 1 1 1 1\nF1 B 0 0 1 1 2 2\nF1 C 0 0 1 1 2 2\n";
  // A child of A and B beside them is phased and left out, as before.
  const std::string withChild = zeroPed + "F1 K A B 1 1 1 2\n";
  // If the parent 0 were looked up as a sample, A, B and C would become children of the sample
  // named 0 and would no longer count as founders. In the second row K has real parents: its 1 2
  // fits A's 1 1 and B's 2 2. The reports are the same as without K, because it adds no founder.
  const std::vector<Row> rows = {
      {"founders beside a sample named 0 are unrelated",
       With(LINKAGE, {{"a.ped", zeroPed}, {"b.ped", zeroPed}}), TWO_PANEL, 0, COMPUTING, "",
       TwoPanelReports()},
      {"a child of two founders is still a child",
       With(LINKAGE, {{"a.ped", withChild}, {"b.ped", withChild}}), TWO_PANEL, 0, COMPUTING, "",
       TwoPanelReports()},
  };
  for (const Row& row : rows) RunRow(row);
}

// ---------------------------------------------------------------------------
// Parameter files: line ends, and files that can be read only once
// ---------------------------------------------------------------------------

TEST(InputChecks, ParameterFilesWithAnyLineEndAndFromPipes) {
  const std::string pairwise = Joined(PairwiseLines());
  const std::string multi = Joined(MultiLines());
  std::vector<std::string> mixed = PairwiseLines();
  std::string mixedText;
  for (size_t i = 0; i < mixed.size(); ++i)
    mixedText += mixed[i] + (i % 3 == 0 ? "\r" : i % 3 == 1 ? "\r\n" : "\n");
  const std::string stdinOut =
      "Reading par file from /dev/stdin\n" + SINGLE + "Reading par file ... \n";
  const std::string stdinMulti =
      "Reading par file from /dev/stdin\nProgram now runs in multiple marker mode.\n";
  // A pipe or a FIFO gives its bytes once, although the output reports two steps of reading, so
  // choosing the mode and parsing have to work from one reading. Rows with a shell script leave
  // args empty, as RunRow() ignores them then. The path /dev/fd/63 is the descriptor bash picks
  // for its first process substitution.
  const std::vector<Row> rows = {
      {"pairwise with CR-only line ends",
       With(LINKAGE, {{"run.par", Joined(PairwiseLines(), "\r")}}),
       {"run.par"},
       0,
       PAIRWISE_OUT,
       "",
       PAIRWISE_REPORTS},
      {"pairwise with CRLF line ends",
       With(LINKAGE, {{"run.par", Joined(PairwiseLines(), "\r\n")}}),
       {"run.par"},
       0,
       PAIRWISE_OUT,
       "",
       PAIRWISE_REPORTS},
      {"pairwise with CR, CRLF and LF line ends mixed",
       With(LINKAGE, {{"run.par", mixedText}}),
       {"run.par"},
       0,
       PAIRWISE_OUT,
       "",
       PAIRWISE_REPORTS},
      {"multi-marker with CR-only line ends",
       BroadFiles(Joined(MultiLines(), "\r")),
       {"run.par"},
       0,
       MULTI_OUT,
       "",
       {{"table.txt", BROAD_TABLE}}},
      {"a CR-only file counts its lines",
       With(LINKAGE, {{"run.par",
                       [] {
                         std::vector<std::string> lines = PairwiseLines();
                         lines[2] = "maf2 = 0";
                         return Joined(lines, "\r");
                       }()}}),
       {"run.par"},
       1,
       PAIRWISE_OUT + INVALID,
       "run.par:3: expected a line starting \"maf2=\", found \"maf2 = 0\" (no blank may stand "
       "between a key and its =)\n",
       {}},
      {"pairwise from /dev/stdin",
       With(LINKAGE, {{"run.par", pairwise}}),
       {},
       0,
       stdinOut,
       "",
       PAIRWISE_REPORTS,
       "TAGREACH /dev/stdin < run.par"},
      {"pairwise from a pipe",
       With(LINKAGE, {{"run.par", pairwise}}),
       {},
       0,
       stdinOut,
       "",
       PAIRWISE_REPORTS,
       "cat run.par | TAGREACH /dev/stdin"},
      {"pairwise from a FIFO",
       With(LINKAGE, {{"run.par", pairwise}}),
       {},
       0,
       "Reading par file from fifo.par\n" + SINGLE + "Reading par file ... \n",
       "",
       PAIRWISE_REPORTS,
       "mkfifo fifo.par && { cat run.par > fifo.par & TAGREACH fifo.par; }",
       {"fifo.par"}},
      {"pairwise by process substitution",
       With(LINKAGE, {{"run.par", pairwise}}),
       {},
       0,
       "Reading par file from /dev/fd/63\n" + SINGLE + "Reading par file ... \n",
       "",
       PAIRWISE_REPORTS,
       "TAGREACH <(cat run.par)"},
      {"multi-marker from /dev/stdin",
       BroadFiles(multi),
       {},
       0,
       stdinMulti,
       "",
       {{"table.txt", BROAD_TABLE}},
       "TAGREACH /dev/stdin < run.par"},
      {"multi-marker from a FIFO",
       BroadFiles(multi),
       {},
       0,
       "Reading par file from fifo.par\nProgram now runs in multiple marker mode.\n",
       "",
       {{"table.txt", BROAD_TABLE}},
       "mkfifo fifo.par && { cat run.par > fifo.par & TAGREACH fifo.par; }",
       {"fifo.par"}},
      {"a rejected file from a pipe names its line",
       With(LINKAGE, {{"run.par", PairwiseWith(3, "maf2=x")}}),
       {},
       1,
       stdinOut + INVALID,
       "/dev/stdin:3: maf2= takes a number, found \"maf2=x\"\n",
       {},
       "cat run.par | TAGREACH /dev/stdin"},
  };
  for (const Row& row : rows) RunRow(row);
}

// ---------------------------------------------------------------------------
// A rejected parameter file says where and why
// ---------------------------------------------------------------------------

TEST(InputChecks, RejectedParameterFileNamesItsLine) {
  const auto pairwise = [](const std::string& reason, const std::string& par,
                           const std::string& modeOut, const std::string& problem) {
    return Row{reason,
               With(LINKAGE, {{"run.par", par}}),
               {"run.par"},
               1,
               modeOut + INVALID,
               problem + "\n",
               {}};
  };
  std::vector<std::string> twoPairs = PairwiseLines();
  twoPairs[9] = "number=2";
  // Two kinds of message occur: a line that is present but wrong is named as file:line with the
  // text found, and a file that ends early names its last line and what should come next. The
  // byte-order mark is expected in escaped form, as the characters \xEF\xBB\xBF, so that it can be
  // seen in a terminal.
  const std::vector<Row> rows = {
      pairwise("a typo in a key", PairwiseWith(1, "windwo=100000"), PAIRWISE_OUT,
               "run.par:1: expected a line starting \"window=\", found \"windwo=100000\""),
      pairwise("blanks around the =", PairwiseWith(3, "maf2 = 0.05"), PAIRWISE_OUT,
               "run.par:3: expected a line starting \"maf2=\", found \"maf2 = 0.05\" (no blank may "
               "stand between a key and its =)"),
      pairwise(
          "a comment line", "# my run\n" + Joined(PairwiseLines()), MULTI_OUT,
          "run.par:1: expected a line starting \"window=\", found \"# my run\" (comment lines are "
          "not part of the format)"),
      pairwise("number= larger than the pairs listed", Joined(twoPairs), PAIRWISE_OUT,
               "run.par: the file ends after line 13; the next line should hold the reference and "
               "test .ped files of pair 2 of 2 (number= on line 10)"),
      pairwise(
          "a UTF-8 byte-order mark", "\xEF\xBB\xBF" + Joined(PairwiseLines()), PAIRWISE_OUT,
          "run.par:1: expected a line starting \"window=\", found \"\\xEF\\xBB\\xBFwindow=100000\" "
          "(the file starts with a UTF-8 byte-order mark; save it without one)"),
      pairwise("a value that is not a number", PairwiseWith(2, "maf1=low"), PAIRWISE_OUT,
               "run.par:2: maf1= takes a number, found \"maf1=low\""),
      pairwise(
          "a file cut short", Joined({"window=1", "maf1=0"}), PAIRWISE_OUT,
          "run.par: the file ends after line 2; the next line should hold \"maf2=\" and a number"),
      {"a parameter file that does not exist",
       LINKAGE,
       {"run.par"},
       1,
       MULTI_OUT + INVALID,
       "run.par: cannot be read: No such file or directory\n",
       {}},
      {"multi-marker: a word where a flag belongs",
       BroadFiles(MultiWith(4, "OneMarker=yes")),
       {"run.par"},
       1,
       MULTI_OUT + INVALID,
       "run.par:4: OneMarker= takes an integer, found \"OneMarker=yes\"\n",
       {}},
      {"multi-marker: the SNP file line missing",
       BroadFiles(Joined({"window=1000", "maf=0", "verbose=0", "OneMarker=1", "TwoMarker=1",
                          "ThreeMarker=0", "TwoPanelCoverage=1", "format=Broad",
                          "ResultFileBase=table.txt", "panel.haps"})),
       {"run.par"},
       1,
       MULTI_OUT + INVALID,
       "run.par: the file ends after line 10; the next line should hold the SNP file\n",
       {}},
      {"a missing -info1 names the option by its right name",
       LINKAGE,
       {"-pedFile1", "a.ped", "-pedFile2", "b.ped", "-info2", "b.info"},
       1,
       SINGLE,
       "Must specify .ped file with -infoFile1 option\nThe .info file of panel 1 is given with "
       "-info1 "
       "<file>.\n",
       {}},
      {"a missing -info2 names the option by its right name",
       LINKAGE,
       {"-pedFile1", "a.ped", "-pedFile2", "b.ped", "-info1", "a.info"},
       1,
       SINGLE,
       "Must specify .ped file with -infoFile2 option\nThe .info file of panel 2 is given with "
       "-info2 "
       "<file>.\n",
       {}},
      {"no argument points to --help",
       {},
       {},
       1,
       SINGLE,
       "Must specify .ped file with -pedFile1 option\nRun 'tagreach --help' for the run modes and "
       "options.\n",
       {}},
  };
  for (const Row& row : rows) RunRow(row);
}

// ---------------------------------------------------------------------------
// --help and --version
// ---------------------------------------------------------------------------

TEST(InputChecks, HelpAndVersion) {
  // The version and the kernel names are taken from the build and from KernelNames() instead of
  // being written out, so the expectation does not tie the test to one machine.
  const std::string version =
      std::string("tagreach ") + TAGREACH_VERSION + "\nkernels: " + KernelNames() + "\n";
  const std::vector<Row> rows = {
      {"--version names the build and the kernels", {}, {"--version"}, 0, version, "", {}},
      {"a file named --version is a parameter file",
       {{"--version", ""}},
       {"--version"},
       1,
       "Reading par file from --version\nProgram now runs in multiple marker mode.\n" + INVALID,
       "--version: the file ends before line 1; the next line should hold \"window=\" and a "
       "number\n",
       {}},
      {"a file named --help is a parameter file",
       {{"--help", ""}},
       {"--help"},
       1,
       "Reading par file from --help\nProgram now runs in multiple marker mode.\n" + INVALID,
       "--help: the file ends before line 1; the next line should hold \"window=\" and a number\n",
       {}},
      {"-h alone still names a parameter file",
       {},
       {"-h"},
       1,
       "Reading par file from -h\nProgram now runs in multiple marker mode.\n" + INVALID,
       "-h: cannot be read: No such file or directory\n",
       {}},
  };
  for (const Row& row : rows) RunRow(row);

  // The help text: every run mode, every option and both parameter-file
  // layouts, on standard output; -help alone gives the same.
  ScratchDir dir;
  const RunResult help = RunBinary(dir.Path(), {"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "");
  // Looks for pieces of the text, so wording and layout may change as long as each item stays. The
  // blank in "-v " is needed: without it the search would also succeed inside --version and would
  // not prove that -v is described.
  for (const char* item : {"two-panel run",
                           "pairwise batch run",
                           "multi-marker",
                           "-pedFile1",
                           "-pedFile2",
                           "-info1",
                           "-info2",
                           "-window",
                           "-maf1",
                           "-maf2",
                           "-skipSelf",
                           "-freePass",
                           "-v ",
                           "-out PREFIX",
                           "-h, -help",
                           "--version",
                           "window=",
                           "maf1=",
                           "maf2=",
                           "verbose=",
                           "skipself=",
                           "freepass=",
                           "AllPairRsq=",
                           "ResultFileBase=",
                           "ECDFFileBase=",
                           "number=",
                           "maf=",
                           "OneMarker=",
                           "TwoMarker=",
                           "ThreeMarker=",
                           "TwoPanelCoverage=",
                           "format=Broad|Oxford",
                           "kesh_chr10"})
    EXPECT_NE(help.out.find(item), std::string::npos) << item;
  EXPECT_EQ(RunBinary(dir.Path(), {"-help"}).out, help.out);
  // The usage text of -h with the four file options is unchanged.
  const RunResult usage = RunBinary(dir.Path(), Plus({"-h"}, TWO_PANEL));
  EXPECT_EQ(usage.status, 0);
  // A result of 0 means that the output starts with this text; what comes after it is left open.
  EXPECT_EQ(usage.out.find(SINGLE + "\ntagreach\n  Analyzes the extent"), 0u);
  // Tells the two texts apart: the help text above must contain -skipSelf, the usage text must
  // not.
  EXPECT_EQ(usage.out.find("-skipSelf"), std::string::npos);
}

// ---------------------------------------------------------------------------
// Checks before the first panel is read
// ---------------------------------------------------------------------------

TEST(InputChecks, InputsAndReportFoldersAreCheckedBeforeTheFirstPanel) {
  std::vector<std::string> twoPairs = PairwiseLines();
  twoPairs[9] = "number=2";
  // With this flag a computed pair leaves its full table, as the earlier test of two pairs shows.
  // The row using this file expects no report, which proves that the first pair was not computed
  // before the missing file of the second was found.
  twoPairs[6] = "AllPairRsq=1";
  // The inserts depend on their order. Index 11 puts q behind p and moves the .ped line to 12, so
  // index 13 then falls right behind that line. The .info line of q goes to the end, which gives
  // 16 lines: two names, two .ped lines, two .info lines.
  twoPairs.insert(twoPairs.begin() + 11, "q");
  twoPairs.insert(twoPairs.begin() + 13, "a.ped gone.ped");
  twoPairs.push_back("a.info b.info");
  // Each failing row expects an empty report list and output that stops at the mode text, so
  // nothing was computed or written. The FIFO has no writer, so opening it would block until the
  // timeout; the quick failure on the folder shows it was not opened. The row with the unknown
  // format also lacks panel.haps, yet expects the format error, so the format is decided before
  // the files are looked for.
  const std::vector<Row> rows = {
      {"panel 2's .ped missing fails before panel 1 is read",
       Without(LINKAGE, "b.ped"),
       Plus(TWO_PANEL, {"-v"}),
       1,
       SINGLE,
       "Can not open ped file :b.ped, make sure the file exist.\nb.ped: No such file or "
       "directory\n",
       {}},
      {"a directory as panel 1's .info",
       Without(LINKAGE, "a.info"),
       TWO_PANEL,
       1,
       SINGLE,
       "Can not open info file :a.info, make sure the file exist.\na.info: Is a directory\n",
       {},
       "",
       {},
       {"a.info"}},
      {"a report folder that does not exist fails before panel 1 is read",
       LINKAGE,
       Plus(TWO_PANEL, {"-v", "-out", "nowhere/chr1"}),
       1,
       SINGLE,
       "Can not write report file :nowhere/chr1_maxr2.txt\nnowhere: No such file or directory\n",
       {}},
      {"a report folder that is a file",
       With(LINKAGE, {{"plain", ""}}),
       Plus(TWO_PANEL, {"-out", "plain/chr1"}),
       1,
       SINGLE,
       "Can not write report file :plain/chr1_maxr2.txt\nplain: Not a directory\n",
       {}},
      {"pairwise: a .ped of the second pair missing fails before the first pair is read",
       With(LINKAGE, {{"run.par", Joined(twoPairs)}}),
       {"run.par"},
       1,
       PAIRWISE_OUT,
       "Can not open ped file :gone.ped, make sure the file exist.\ngone.ped: No such file or "
       "directory\n",
       {}},
      {"pairwise: a result folder that does not exist fails before any pair",
       With(LINKAGE, {{"run.par", PairwiseWith(8, "ResultFileBase=out/res")}}),
       {"run.par"},
       1,
       PAIRWISE_OUT,
       "Can not write report file :out/res.p.lst.txt\nout: No such file or directory\n",
       {}},
      {"pairwise: a result folder that exists is fine",
       With(LINKAGE, {{"run.par", PairwiseWith(8, "ResultFileBase=out/res")}}),
       {"run.par"},
       0,
       PAIRWISE_OUT,
       "",
       {{"out/res.p.lst.txt", PAIR_LINE},
        {"cdf.p.ecdf.txt", BatchDistributionText("last")},
        {"cdf.total.ecdf.txt", BatchDistributionText("last")}},
       "",
       {},
       {"out"}},
      {"multi-marker: a missing haplotype file",
       Without(BroadFiles(Joined(MultiLines())), "panel.haps"),
       {"run.par"},
       1,
       MULTI_OUT,
       "Can not open ped file :panel.haps, make sure the file exist.\npanel.haps: No such file or "
       "directory\n",
       {}},
      {"multi-marker: an unknown format reads no file and fails as before",
       Without(BroadFiles(MultiWith(8, "format=Plink")), "panel.haps"),
       {"run.par"},
       1,
       MULTI_OUT,
       "Error in reading format from par file\n",
       {}},
      {"a FIFO input is looked at, not opened: the run fails at once on the report folder",
       LINKAGE,
       {},
       1,
       SINGLE,
       "Can not write report file :nowhere/x_maxr2.txt\nnowhere: No such file or directory\n",
       {},
       "mkfifo fifo.ped && TAGREACH -pedFile1 fifo.ped -info1 a.info -pedFile2 b.ped -info2 b.info "
       "-out "
       "nowhere/x",
       {"fifo.ped"}},
  };
  for (const Row& row : rows) RunRow(row);
}

// ---------------------------------------------------------------------------
// -out names the two-panel reports
// ---------------------------------------------------------------------------

TEST(InputChecks, OutPrefixNamesTheTwoPanelReports) {
  // The listing check makes these rows strict: with -out given twice, a report named after x would
  // fail the row, and with -out chr3 no report under the default name may be made or altered. The
  // old files hold the text old, so an overwrite would show in their bytes. A refused prefix stops
  // the run before any report.
  const std::vector<Row> rows = {
      {"without -out the reports keep their names", LINKAGE, TWO_PANEL, 0, COMPUTING, "",
       TwoPanelReports()},
      {"-out chr1", LINKAGE, Plus(TWO_PANEL, {"-out", "chr1"}), 0, COMPUTING, "",
       TwoPanelReports("chr1")},
      {"-out into a folder",
       LINKAGE,
       Plus(TWO_PANEL, {"-out", "runs/chr2"}),
       0,
       COMPUTING,
       "",
       TwoPanelReports("runs/chr2"),
       "",
       {},
       {"runs"}},
      {"the last -out wins", LINKAGE, Plus(TWO_PANEL, {"-out", "x", "-out", "y"}), 0, COMPUTING, "",
       TwoPanelReports("y")},
      {"-out with an empty prefix", LINKAGE, Plus(TWO_PANEL, {"-out", ""}), 1, SINGLE,
       "-out takes a prefix for the report names, not an empty word\n" + PROBLEM, {}},
      {"-out without its prefix",
       LINKAGE,
       Plus(TWO_PANEL, {"-out"}),
       1,
       SINGLE,
       "must provide a prefix with -out option\n" + PROBLEM,
       {}},
      {"earlier reports of another prefix stay",
       With(LINKAGE, {{"kesh_chr10_maxr2.txt", "old\n"}, {"kesh_chr10_maxr2_ecdf.txt", "old\n"}}),
       Plus(TWO_PANEL, {"-out", "chr3"}), 0, COMPUTING, "",
       With(TwoPanelReports("chr3"),
            {{"kesh_chr10_maxr2.txt", "old\n"}, {"kesh_chr10_maxr2_ecdf.txt", "old\n"}})},
  };
  for (const Row& row : rows) RunRow(row);
}

}  // namespace
