// A catalogue of bad input, end to end through the real binary: for every
// reader and parameter file, files that are empty, binary, cut short, with
// CRLF line ends, very long lines and tokens, numbers that overflow, negative
// positions, NaN and infinity spelled out, directories, unreadable files and
// paths that do not exist; for every report of the three runs, a report path
// that cannot be written. Each row states the run that the token rules give
// (streams and reports byte for byte) or the message and status 1; in every
// row the directory holds afterwards exactly the row's own files and the
// reports it expects, so a failed run leaves no report of its own behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "RunBinary.h"

namespace {

// Plays bad and odd input files through the built program and compares what it prints, how it
// exits and what it leaves on disk. Helpers start from a few small fixtures held as maps of file
// name to bytes, change one thing, and pack the files, arguments and expected results into a row.
// Functions grouped by reader and subject return lists of rows, AllRows joins them, and one
// parameterized test writes a row's files into a scratch directory, applies its special paths,
// runs the binary and compares. Constants at namespace scope initialize in the order written, so
// one that is built from another must stand below it.
typedef std::map<std::string, std::string> Files;

// ---------------------------------------------------------------------------
// Fixtures: one small, clean case per run; each row changes one thing.
// ---------------------------------------------------------------------------

// Two linkage panels of the same four unrelated samples, SNP a at 1000 and
// SNP b at 1500 with the same genotypes: homozygous samples only, so r2 is
// counted directly and is exactly 1.
const std::string PED =
    "F1 S1 0 0 1 1 1 1\nF2 S2 0 0 1 1 1 1\nF3 S3 0 0 1 1 2 2\nF4 S4 0 0 1 1 2 2\n";
// The two panels' SNPs differ in name and position, so a line of a report shows which panel each
// column came from. They lie 500 apart, which is the distance a window must cover for the pair to
// be counted.
const std::string INFO_A = "a 1000\n";
const std::string INFO_B = "b 1500\n";
// The base of both the two-panel rows and the pairwise rows. Rows copy it through With or Without
// and so never change it for one another.
const Files LINKAGE = {{"a.ped", PED}, {"a.info", INFO_A}, {"b.ped", PED}, {"b.info", INFO_B}};
// Position matters here: element 5 is the value of -pedFile2, which ReportIsInputRows replaces by
// index. An option put in front of it would make that row overwrite the wrong argument.
const std::vector<std::string> TWO_PANEL_ARGS = {"-pedFile1", "a.ped", "-info1", "a.info",
                                                 "-pedFile2", "b.ped", "-info2", "b.info"};

// Broad panel: target r1 (not a predictor) with predictors r2, in perfect
// linkage with it, and r3, unlinked; with two-panel coverage r2 is the best.
const std::string BROAD_HAPS = "s1 T A C C\ns1 T G T C\ns2 T A C T\ns2 T G T T\n";
// The first two words of a row in BROAD_HAPS are not alleles. Read down the four rows, r1 is A G A
// G, r2 is C T C T and r3 is C C T T. So r2 changes exactly with r1 and their r2 is 1, while each
// allele of r1 meets both alleles of r3 equally often, which gives 0. The flags 1 0 make r1 a
// target and 0 1 make the other two predictors.
const std::string BROAD_SNPS = "r1 100 1 0\nr2 200 0 1\nr3 300 0 1\n";

// Oxford panel: SNPs at 100 and 200 in perfect opposition. With the pair
// step only, SNP 100 is predicted by the pair (100, 200); SNP 200 has no pair
// without itself as second member.
const std::string OXFORD_HAPS = "0 1\n1 0\n0 1\n1 0\n";
const std::string OXFORD_SNPS = "pos 0 1\n100 A C\n200 G T\n";

// Printed before the options are checked and the panels are read, so a two-panel run that fails in
// either step has this line alone on standard output.
const std::string SINGLE_MODE = "Program now runs in single marker mode.\n";
const std::string TWO_PANEL_OUT = SINGLE_MODE + "Computing r2\n";
// What a parameter-file run prints once the file is taken as a pairwise one. A file that is then
// refused adds INVALID_PAR after it.
const std::string PAIRWISE_OUT =
    "Reading par file from run.par\n" + SINGLE_MODE + "Reading par file ... \n";
// Also the opening of runs whose parameter file cannot be read or is empty: with no second line to
// tell the modes apart, the run takes the multi-marker route and fails there.
const std::string MULTI_OUT =
    "Reading par file from run.par\nProgram now runs in multiple marker mode.\n";
// This text goes to standard output, while the line that says what is wrong goes to standard
// error. The rejected helpers therefore put the two into different fields of the row.
const std::string INVALID_PAR = "Invalid par file!!\n";

// The names of the two-panel reports when no -out is given. With -out chr1 they become
// chr1_maxr2.txt and chr1_maxr2_ecdf.txt, as CheckOutPrefix expects.
const std::string PAIR_TABLE = "kesh_chr10_maxr2.txt";
const std::string DISTRIBUTION = "kesh_chr10_maxr2_ecdf.txt";
// Seven tab-separated columns. The header is written even when no SNP passes the frequency
// threshold, so an empty multi-marker result is this line and not an empty file.
const std::string HEADER7 =
    "TargetSNP\tPosition\tPredictorOne\tPosition\tPredictorTwo\tPosition\tr^2\n";

// The open failures: the fixed text, then the path and the system's reason.
const std::string NO_SUCH_FILE = "No such file or directory";
// These are the C library's own words for the error, compared byte for byte. A platform that words
// its errors in another way would fail the rows that use them.
const std::string IS_DIRECTORY = "Is a directory";
const std::string NO_PERMISSION = "Permission denied";
// The path comes twice, once in the fixed text and once before the reason. The multi-marker run
// uses the same words for its haplotype file, so the Broad and Oxford rows call this too.
std::string CantOpenPed(const std::string& path, const std::string& reason = NO_SUCH_FILE) {
  return "Can not open ped file :" + path + ", make sure the file exist.\n" + path + ": " +
         reason + "\n";
}
// Serves the SNP files of the Broad and Oxford panels as well as .info files, since the program
// words all three alike.
std::string CantOpenInfo(const std::string& path, const std::string& reason = NO_SUCH_FILE) {
  return "Can not open info file :" + path + ", make sure the file exist.\n" + path + ": " +
         reason + "\n";
}
// A failure of a reader: the fixed text, then the line naming where.
std::string ReaderFailure(const std::string& message, const std::string& where) {
  return message + "\n" + where + "\n";
}
// The warning of a SNP file whose reading stopped before its end.
std::string SnpFileStop(const std::string& path, int line, const std::string& text,
                        const std::string& layout, int snpCount) {
  return "warning: " + path + ": line " + std::to_string(line) + ": \"" + text +
         "\" is not a full SNP record (" + layout + "); reading stopped there with " +
         std::to_string(snpCount) + " SNPs read\n";
}
// What each format calls a full record. The same words appear in the refusal of a file without a
// usable record and in the warning of SnpFileStop, so a change of wording in the program is
// followed here once.
const std::string INFO_LAYOUT = "a name and a position";
const std::string BROAD_LAYOUT = "a name, a position and two flags";
const std::string OXFORD_LAYOUT = "a position and two allele codes";
// For panel files only. A parameter file reports a NUL byte in another shape, "run.par:3: a NUL
// byte; ...", which its rows spell out themselves.
std::string NulByte(const std::string& message, const std::string& path, int line) {
  return ReaderFailure(message, path + ": line " + std::to_string(line) +
                                    ": a NUL byte; this is not a text file");
}
// Holds no reason from the system. The row with a report folder that does not exist gets one more
// line, which it adds itself.
std::string CantWrite(const std::string& path) {
  return "Can not write report file :" + path + "\n";
}

// Puts a carriage return before each line feed and nothing at the end of a text that lacks a final
// one, so a text cut within a line stays cut there. The input must not hold CRLF already, or its
// lines would end in two carriage returns.
std::string Crlf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// Replaces the first occurrence of from in text by to.
std::string Edit(std::string text, const std::string& from, const std::string& to) {
  // Only the first match changes. "1 1 1 1\n" is found in the record of F1 although F2 ends the
  // same way, so a row that needs another sample must name it in the search text, as "F3 S3 0 0 1
  // 1 2 2" does.
  const size_t at = text.find(from);
  // A search text that no longer occurs would leave the fixture as it was, and the row would then
  // test an ordinary run under the name of a bad one. Throwing stops the program while the rows
  // are being built, before a test has run.
  if (at == std::string::npos) throw std::logic_error("fixture edit misses: " + from);
  return text.replace(at, from.size(), to);
}

// Works on a copy, since files is taken by value. A change with the name of a file already there
// replaces its bytes and a new name adds a file, so the same helper also plants a report of an
// earlier run.
Files With(Files files, const Files& changes) {
  for (const auto& change : changes) files[change.first] = change.second;
  return files;
}

// Both panels with the same .ped text: the two panels of a run hold the same
// samples.
Files BothPeds(const std::string& ped) { return With(LINKAGE, {{"a.ped", ped}, {"b.ped", ped}}); }

// A name that is not in the map is passed over silently, unlike in Edit, so check the spelling
// when adding a row.
Files Without(Files files, const std::string& name) {
  files.erase(name);
  return files;
}

// One record with r2 1: bin 99 holds it.
std::string TwoPanelAllInLastBin() {
  // Two figures for each of 100 bins, all starting at zero. The indexes end at 99, so an r2 of
  // exactly 1 has no bin of its own and shares the last one; with a single record both figures
  // there are 1.0000.
  std::vector<std::pair<std::string, std::string>> columns(100, {"0.0000", "0.0000"});
  columns[99] = {"1.0000", "1.0000"};
  return TwoPanelDistributionText(columns);
}

// No record: every share is 0/0.
std::string TwoPanelNoRecords() {
  // The sign belongs to the expected bytes: on x86 the result of 0.0/0.0 has its sign bit set and
  // glibc prints it as -nan. Another processor may print nan instead.
  return TwoPanelDistributionText(
      std::vector<std::pair<std::string, std::string>>(100, {"-nan", "-nan"}));
}

// A pairwise distribution table: kind "last" (every record in bin 99),
// "untagged" (every record with r2 0, in no bin) or "none" (no record).
std::string BatchDistribution(const std::string& kind) { return BatchDistributionText(kind); }

// ---------------------------------------------------------------------------
// Parameter files
// ---------------------------------------------------------------------------

struct PairwisePar {
  // The values are text and not numbers, so a row can write what would not scan, such as 1e999 or
  // 0x1. The defaults describe the ordinary run: a window of 100000 holds the two SNPs 500 apart,
  // thresholds of 0 drop nothing, and allPairRsq 0 leaves out the full table.
  std::string window = "100000", maf1 = "0", maf2 = "0", verbose = "0", skipself = "0",
              freepass = "0", allPairRsq = "0", result = "res", ecdf = "cdf", number = "1",
              name = "p", peds = "a.ped b.ped", infos = "a.info b.info";
  std::string Text() const {
    std::string text =
        "window=" + window + "\nmaf1=" + maf1 + "\nmaf2=" + maf2 + "\nverbose=" + verbose +
        "\nskipself=" + skipself + "\nfreepass=" + freepass + "\nAllPairRsq=" + allPairRsq +
        "\nResultFileBase=" + result + "\nECDFFileBase=" + ecdf + "\nnumber=" + number + "\n";
    if (number == "1") text += name + "\n" + peds + "\n" + infos + "\n";
    return text;
  }
};

// The parameter file of a multi-marker run, again with each value as text so that a row can write
// one that does not scan.
struct MultiPar {
  // The defaults ask for the one-marker and two-marker steps with two-panel coverage on the Broad
  // panel, which gives BROAD_TABLE. The window of 1000 covers all three SNPs, the farthest being
  // 200 from r1.
  std::string window = "1000", maf = "0", verbose = "0", one = "1", two = "1", three = "0",
              coverage = "1", format = "Broad", result = "table.txt", haps = "panel.haps",
              snps = "panel.snps";
  std::string Text() const {
    return "window=" + window + "\nmaf=" + maf + "\nverbose=" + verbose + "\nOneMarker=" + one +
           "\nTwoMarker=" + two + "\nThreeMarker=" + three + "\nTwoPanelCoverage=" + coverage +
           "\nformat=" + format + "\nResultFileBase=" + result + "\n" + haps + "\n" + snps + "\n";
  }
};

// Turns off the one-marker step and coverage, so that of the marker steps only TwoMarker stays on.
// The expected OXFORD_TABLE depends on that: its line for SNP 100 names a pair although SNP 200
// alone is in perfect linkage with it.
MultiPar OxfordPar() {
  MultiPar par;
  par.one = "0";
  par.coverage = "0";
  par.format = "Oxford";
  par.haps = "oxford.haps";
  par.snps = "oxford.snps";
  return par;
}

// The panel files keep their usual names whatever par says. A row that names another path in par
// must add that file itself, or leave it out on purpose, as PairwisePanelMissing does with
// nope.ped.
Files PairwiseFiles(const PairwisePar& par) { return With(LINKAGE, {{"run.par", par.Text()}}); }
// Writes the panel as panel.haps and panel.snps even if par names other paths, so MultiParLongPath
// has to add its long-named file separately.
Files BroadFiles(const MultiPar& par) {
  return {{"run.par", par.Text()}, {"panel.haps", BROAD_HAPS}, {"panel.snps", BROAD_SNPS}};
}
// The Oxford counterpart of BroadFiles. It expects a par from OxfordPar, since a default MultiPar
// would name the Broad files, which are not written here.
Files OxfordFiles(const MultiPar& par) {
  return {{"run.par", par.Text()}, {"oxford.haps", OXFORD_HAPS}, {"oxford.snps", OXFORD_SNPS}};
}

// ---------------------------------------------------------------------------
// The rows
// ---------------------------------------------------------------------------

// What a row puts in place of a file after writing the others.
enum class Setup { kDirectory, kUnreadable, kDevFull, kDevZero };
// The path is relative to the scratch directory. A directory or a link can only be made where
// nothing stands yet, so such a row takes the file out with Without; an unreadable file has to be
// among the row's files, because its mode is changed after it is written.
struct Special {
  Setup kind;
  std::string path;
};

// One case of the catalogue: what is put in the directory, how the program is called and what must
// come of it. Rows are filled by position in braces, so a field added or moved here shifts the
// values at each place that builds one.
struct Row {
  // Google Test accepts only letters, digits and underscores here and wants each name once within
  // the suite. The prefixes such as Linkage, Broad or Check keep ids from different functions
  // apart.
  std::string id;      // test name
  std::string reason;  // what the row shows
  Files files;
  std::vector<std::string> args;
  // Applied in this order once all of files has been written.
  std::vector<Special> specials;
  int status;
  std::string out;
  std::string err;
  // May also name one of the row's own files: the test then checks that its bytes are as given
  // here after the run. That is how rows show that an old report or an input was left alone. For
  // an input not listed here, only its presence is checked.
  Files reports;  // every report the run leaves, with its bytes
};

// The clean outcomes of the three runs.
const Files TWO_PANEL_REPORTS = {{PAIR_TABLE, "a\t1000\tb\t1500\t1.0000\n"},
                                 {DISTRIBUTION, TwoPanelAllInLastBin()}};
// A run without a pair still succeeds and leaves both reports: a pair table of zero bytes and a
// distribution whose shares cannot be formed.
const Files TWO_PANEL_EMPTY = {{PAIR_TABLE, ""}, {DISTRIBUTION, TwoPanelNoRecords()}};
// The names are built as base, pair name and suffix: res and p give res.p.lst.txt. There is one
// pair, so the total distribution has the same bytes as the pair's own.
const Files PAIRWISE_REPORTS = {{"res.p.lst.txt", "a\t1000\tb\t1500\t1.0000\n"},
                                {"cdf.p.ecdf.txt", BatchDistribution("last")},
                                {"cdf.total.ecdf.txt", BatchDistribution("last")}};
// One line only, because r1 is the sole target. Its r2 is 1 with r2 alone, so the second
// predictor's columns hold a fixed text and NA; the value is printed as 1, not 1.0000 as in the
// pair tables.
const std::string BROAD_TABLE = HEADER7 + "r1\t100\tr2\t200\tNo need of 2nd predictor\tNA\t1\n";
// The line of a target for which no predictor was found, with r2 0. The target stays in the table.
const std::string BROAD_NO_NEIGHBOR =
    HEADER7 + "r1\t100\tNo enough neighbor\tNA\tNo enough neighbor\tNA\t0\n";
// SNP 200 has no SNP beyond it that could be the second member of a pair, so it keeps this line in
// the ordinary table and also in the one without samples.
const std::string OXFORD_200_ALONE =
    "SNP.No.200\t200\tNo enough neighbor\tNA\tNo enough neighbor\tNA\t0\n";
// The first predictor is the target itself, at position 100, and the second is SNP 200. Both SNPs
// are targets here, unlike on the Broad panel, so the table has two lines under its header.
const std::string OXFORD_TABLE =
    HEADER7 + "SNP.No.100\t100\tSNP.No.100\t100\tSNP.No.200\t200\t1\n" + OXFORD_200_ALONE;

// Used where a reader must take a word of any length, such as an id, a label, a SNP name or a
// header word. Parameter-file lines have a length limit, and their rows use shorter fillers of 200
// to 300 characters.
const std::string LONG_TOKEN(100000, 'x');

// The base of the two-panel rows. Extra options go after the eight standard arguments, so those
// keep their positions, and the list of specials starts empty.
Row TwoPanel(const std::string& id, const std::string& reason, const Files& files,
             const std::vector<std::string>& extraArgs, int status, const std::string& out,
             const std::string& err, const Files& reports) {
  std::vector<std::string> args = TWO_PANEL_ARGS;
  args.insert(args.end(), extraArgs.begin(), extraArgs.end());
  return {id, reason, files, args, {}, status, out, err, reports};
}

// Panel 1 fails to read with err: the run stops before "Computing r2".
Row LinkageFails(const std::string& id, const std::string& reason, const Files& files,
                 const std::string& err) {
  // The empty reports are a check too: the test compares the whole directory listing, so a pair
  // table or distribution left by the failed run would show.
  return TwoPanel(id, reason, files, {}, 1, SINGLE_MODE, err, {});
}

// Expects nothing on standard error. A run that succeeds with a warning has to be wrapped in
// Warned, or the comparison of that stream fails.
Row LinkageReads(const std::string& id, const std::string& reason, const Files& files,
                 const Files& reports = TWO_PANEL_REPORTS) {
  return TwoPanel(id, reason, files, {}, 0, TWO_PANEL_OUT, "", reports);
}

// The row with err on standard error (a warning of a run that goes on).
Row Warned(Row row, const std::string& err) {
  // Replaces the expected text and leaves status, output and reports as the wrapped row has them,
  // so a warned run must still give its full results.
  row.err = err;
  return row;
}

// The program gets the parameter file as its single argument and tells the pairwise and
// multi-marker modes apart by the file's text. The caller has to pass the opening output that
// belongs to that mode.
Row Par(const std::string& id, const std::string& reason, const Files& files, int status,
        const std::string& out, const std::string& err, const Files& reports) {
  return {id, reason, files, {"run.par"}, {}, status, out, err, reports};
}

// Adds to the specials instead of replacing them, so calls can be nested. The special path is
// expected to be there after the run as well.
Row WithSpecial(Row row, Setup kind, const std::string& path) {
  row.specials.push_back({kind, path});
  return row;
}

// Most rows change panel 1 only, so a failure there comes before panel 2 is read. Rows that alter
// the samples themselves use BothPeds, as the two panels must list the same ones.
std::vector<Row> LinkageRows() {
  // Ends after the line feed of the third record. Rows append a partial fourth record to it, cut
  // either within its codes, which fails, or within its pedigree items, which drops the sample.
  const std::string PED_NO_FINAL_LINE = PED.substr(0, PED.rfind("F4"));
  // Names the file without a line, since no single line is at fault when nothing could be read.
  const std::string NO_SAMPLE_RECORD = ReaderFailure(
      "Invalid ped file format!",
      "a.ped: no sample record (six pedigree items and the allele codes) could be read");
  const auto BadCode = [](const std::string& code) {
    return ReaderFailure("Ped file and info file do not match",
                         "a.ped: line 3: sample F3 S3, SNP a (column 1 of the .info file): "
                         "allele code \"" + code + "\" is not a number from 0 to 65535");
  };
  const auto NotARecord = [](const std::string& text) {
    return ReaderFailure("Invalid info file format!", "a.info: line 1: \"" + text +
                                                          "\" is not a full SNP record (" +
                                                          INFO_LAYOUT + ")");
  };
  // Texts holding a NUL byte are built with an explicit length, since a string made from a plain
  // literal would end at the NUL: "1 1 1\0 1\n" is 9 bytes. The code 258 is 256 + 2, so its low 8
  // bits are 2 and F3 stays homozygous, which keeps r2 at 1. Dropping F4 in both panels leaves the
  // genotypes 1 1, 1 1 and 2 2, again with r2 1.
  return {
      LinkageReads("LinkageCrlf", "CRLF line ends: the carriage return is a blank",
                   With(LINKAGE, {{"a.ped", Crlf(PED)}, {"a.info", Crlf(INFO_A)}})),
      LinkageFails("LinkagePedEmpty", "an empty .ped file has no sample",
                   With(LINKAGE, {{"a.ped", ""}}), NO_SAMPLE_RECORD),
      LinkageFails("LinkagePedBlankLines", "a .ped file of blank lines has no sample",
                   With(LINKAGE, {{"a.ped", "\n\n\n"}}), NO_SAMPLE_RECORD),
      LinkageFails("LinkageInfoEmpty", "an empty .info file has no SNP",
                   With(LINKAGE, {{"a.info", ""}}),
                   ReaderFailure("Invalid info file format!",
                                 "a.info: the file holds no SNP record (" + INFO_LAYOUT + ")")),
      LinkageFails("LinkagePedBinary", "a .ped file of NUL bytes is not text",
                   With(LINKAGE, {{"a.ped", std::string(64, '\0')}}),
                   NulByte("Invalid ped file format!", "a.ped", 1)),
      LinkageFails("LinkageInfoBinary", "an .info file of NUL bytes is not text",
                   With(LINKAGE, {{"a.info", std::string(64, '\0')}}),
                   NulByte("Invalid info file format!", "a.info", 1)),
      LinkageFails(
          "LinkagePedNulInCode", "a NUL byte after an allele code is refused, naming its line",
          With(LINKAGE, {{"a.ped", Edit(PED, "1 1 1 1\n", std::string("1 1 1\0 1\n", 9))}}),
          NulByte("Invalid ped file format!", "a.ped", 1)),
      LinkageFails("LinkagePedNulInId", "a NUL byte inside a family id is refused, naming its line",
                   With(LINKAGE, {{"a.ped", Edit(PED, "F2 S2", std::string("F\0x S2", 6))}}),
                   NulByte("Invalid ped file format!", "a.ped", 2)),
      LinkageFails("LinkagePedCutInCodes", "a last record cut within its allele codes",
                   With(LINKAGE, {{"a.ped", PED_NO_FINAL_LINE + "F4 S4 0 0 1 1 2"}}),
                   ReaderFailure("Ped file and info file do not match",
                                 "a.ped: line 4: sample F4 S4, SNP a (column 1 of the .info "
                                 "file): the file ends where an allele code is expected")),
      LinkageReads("LinkagePedCutInPedigree",
                   "a last record cut within its pedigree items is dropped; the other three "
                   "samples still give r2 1",
                   BothPeds(PED_NO_FINAL_LINE + "F4 S4 0 0")),
      Warned(LinkageReads("LinkageInfoCutAfterName",
                          "an .info record cut after its name is dropped, with a warning",
                          With(LINKAGE, {{"a.info", INFO_A + "z"}})),
             SnpFileStop("a.info", 2, "z", INFO_LAYOUT, 1)),
      LinkageReads(
          "LinkageInfoCutInPosition",
          "an .info file cut within a position reads the digits that are there",
          With(LINKAGE, {{"a.info", "a 10"}}),
          {{PAIR_TABLE, "a\t10\tb\t1500\t1.0000\n"}, {DISTRIBUTION, TwoPanelAllInLastBin()}}),
      LinkageReads("LinkageLongId", "a family id of 100000 characters",
                   BothPeds(Edit(PED, "F1", LONG_TOKEN))),
      LinkageReads("LinkageLongLine", "200000 blanks within a .ped line",
                   With(LINKAGE, {{"a.ped", Edit(PED, "1 1 1 1\n",
                                                 "1 1 1" + std::string(200000, ' ') + "1\n")}})),
      LinkageReads("LinkageLongSnpName", "a SNP name of 100000 characters goes to the pair table",
                   With(LINKAGE, {{"a.info", LONG_TOKEN + " 1000\n"}}),
                   {{PAIR_TABLE, LONG_TOKEN + "\t1000\tb\t1500\t1.0000\n"},
                    {DISTRIBUTION, TwoPanelAllInLastBin()}}),
      LinkageReads(
          "LinkageCode258", "an allele code of 258 keeps its low 8 bits, 2",
          With(LINKAGE, {{"a.ped", Edit(PED, "F3 S3 0 0 1 1 2 2", "F3 S3 0 0 1 1 258 2")}})),
      LinkageFails(
          "LinkageCode65536", "an allele code beyond 16 bits",
          With(LINKAGE, {{"a.ped", Edit(PED, "F3 S3 0 0 1 1 2 2", "F3 S3 0 0 1 1 65536 2")}}),
          BadCode("65536")),
      LinkageFails("LinkageCodeHuge", "an allele code beyond 64 bits",
                   With(LINKAGE, {{"a.ped", Edit(PED, "F3 S3 0 0 1 1 2 2",
                                                 "F3 S3 0 0 1 1 99999999999999999999999 2")}}),
                   BadCode("99999999999999999999999")),
      LinkageFails("LinkageCodeNegative", "a negative allele code is not an unsigned number",
                   With(LINKAGE, {{"a.ped", Edit(PED, "F3 S3 0 0 1 1 2 2", "F3 S3 0 0 1 1 -1 2")}}),
                   BadCode("-1")),
      LinkageFails("LinkagePositionOverflow", "a position beyond the double range does not read",
                   With(LINKAGE, {{"a.info", "a 1e999\n"}}), NotARecord("a 1e999")),
      LinkageReads(
          "LinkagePositionNegative", "a negative position is a position",
          With(LINKAGE, {{"a.info", "a -1000\n"}}),
          {{PAIR_TABLE, "a\t-1000\tb\t1500\t1.0000\n"}, {DISTRIBUTION, TwoPanelAllInLastBin()}}),
      LinkageFails("LinkagePositionNan", "nan is not a number to number extraction",
                   With(LINKAGE, {{"a.info", "a nan\n"}}), NotARecord("a nan")),
      LinkageFails("LinkagePositionInf", "inf is not a number to number extraction",
                   With(LINKAGE, {{"a.info", "a inf\n"}}), NotARecord("a inf")),
      Warned(LinkageReads("LinkagePositionNanLater",
                          "a nan position ends the records; those before stay, with a warning",
                          With(LINKAGE, {{"a.info", INFO_A + "z nan\ny 2000\n"}})),
             SnpFileStop("a.info", 2, "z nan", INFO_LAYOUT, 1)),
      WithSpecial(LinkageFails("LinkagePedDirectory", "a .ped path that is a directory",
                               Without(LINKAGE, "a.ped"), CantOpenPed("a.ped", IS_DIRECTORY)),
                  Setup::kDirectory, "a.ped"),
      WithSpecial(LinkageFails("LinkageInfoDirectory", "an .info path that is a directory",
                               Without(LINKAGE, "a.info"), CantOpenInfo("a.info", IS_DIRECTORY)),
                  Setup::kDirectory, "a.info"),
      WithSpecial(LinkageFails("LinkagePedUnreadable", "a .ped file without read permission",
                               LINKAGE, CantOpenPed("a.ped", NO_PERMISSION)),
                  Setup::kUnreadable, "a.ped"),
      WithSpecial(LinkageFails("LinkageInfoUnreadable", "an .info file without read permission",
                               LINKAGE, CantOpenInfo("a.info", NO_PERMISSION)),
                  Setup::kUnreadable, "a.info"),
      LinkageFails("LinkagePedMissing", "a .ped path that does not exist",
                   Without(LINKAGE, "a.ped"), CantOpenPed("a.ped", NO_SUCH_FILE)),
      LinkageFails("LinkageInfoMissing", "an .info path that does not exist (read first)",
                   Without(Without(LINKAGE, "a.info"), "a.ped"), CantOpenInfo("a.info", NO_SUCH_FILE)),
      TwoPanel("LinkageSecondPanelMissing", "panel 2 is read after panel 1",
               Without(LINKAGE, "b.ped"), {}, 1, SINGLE_MODE, CantOpenPed("b.ped", NO_SUCH_FILE), {}),
      TwoPanel("LinkageSecondPanelShort",
               "panel 2 with fewer samples fails before the comparison and leaves the reports "
               "of an earlier run as they were",
               With(LINKAGE, {{"b.ped", PED.substr(0, PED.find("F3"))},
                              {PAIR_TABLE, "old\n"},
                              {DISTRIBUTION, "old\n"}}),
               {}, 1, SINGLE_MODE,
               "The panels hold different numbers of samples: a.ped has 4 sample records, b.ped "
               "has 2; both .ped files must list the same samples (family and individual ID) in "
               "the same order\n",
               {{PAIR_TABLE, "old\n"}, {DISTRIBUTION, "old\n"}}),
  };
}

// Options with odd numbers on otherwise unchanged files, so any difference in the result comes
// from the option alone.
std::vector<Row> CommandLineRows() {
  // For options the program accepts. A negative window belongs here: it is finite, so it passes
  // the check and simply holds no pair.
  const auto numeric = [](const std::string& id, const std::string& reason,
                          const std::vector<std::string>& option, const Files& reports) {
    return TwoPanel(id, reason, LINKAGE, option, 0, TWO_PANEL_OUT, "", reports);
  };
  // A command-line number must be finite: NaN and infinity are refused.
  const auto refused = [](const std::string& id, const std::string& reason,
                          const std::vector<std::string>& option) {
    // The message repeats the argument as it was typed, so 1e999 is shown that way and not as
    // infinity. The check comes before the panels are read, hence only the mode line on standard
    // output.
    return TwoPanel(id, reason, LINKAGE, option, 1, SINGLE_MODE,
                    option[0] + " takes a finite number, not \"" + option[1] +
                        "\"\ntagreach: problem processing command-line args\n",
                    {});
  };
  return {
      refused("OptionWindowNan", "a NaN window is no distance", {"-window", "nan"}),
      refused("OptionWindowInf", "an infinite window", {"-window", "inf"}),
      refused("OptionWindowOverflow", "strtod takes 1e999 as infinity", {"-window", "1e999"}),
      numeric("OptionWindowNegative", "a negative window is empty", {"-window", "-5"},
              TWO_PANEL_EMPTY),
      refused("OptionMafInf", "an infinite threshold", {"-maf1", "inf"}),
      refused("OptionMafNan", "a NaN threshold", {"-maf1", "nan"}),
  };
}

// Changes to the pairwise parameter file, with the panel files mostly as in LINKAGE. Where the
// expected output is MULTI_OUT, the damage has reached the test that tells the two modes apart.
std::vector<Row> PairwiseParRows() {
  // For values the program takes, however odd. The default reports are those of the ordinary run,
  // so a row that names none claims that its value changes nothing.
  const auto reads = [](const std::string& id, const std::string& reason, const PairwisePar& par,
                        const Files& reports = PAIRWISE_REPORTS) {
    return Par(id, reason, PairwiseFiles(par), 0, PAIRWISE_OUT, "", reports);
  };
  // The opening output is a parameter because the mode is decided before the keys are checked:
  // damage to the first lines can send a pairwise file down the multi-marker route, while later
  // damage is reported in pairwise mode.
  const auto rejected = [](const std::string& id, const std::string& reason, const Files& files,
                           const std::string& modeOut, const std::string& problem) {
    return Par(id, reason, files, 1, modeOut + INVALID_PAR, problem + "\n", {});
  };
  PairwisePar par;
  // Separate copies, so that each case changes one field and keeps the defaults in the others.
  PairwisePar window = par, maf = par, number = par, flag = par, longName = par, longBase = par;
  PairwisePar missingPed = par;
  // No row writes nope.ped, so opening panel 1 fails after the parameter file itself has been
  // accepted.
  missingPed.peds = "nope.ped b.ped";
  longName.name = std::string(200, 'n');
  // With its key of 15 characters the line is 265 long. The first 255 are taken as the line, and
  // the remaining 10 letters are then read where ECDFFileBase= should stand.
  longBase.result = std::string(250, 'r');
  // The line of a reference SNP without a tag: an empty tag name, position -1 and r2 0.0000. Such
  // a SNP counts in the distribution as a record that falls into no bin.
  const std::string untagged = "a\t1000\t\t-1\t0.0000\n";
  // Writes into the shared copy and returns a copy of that. Each call sets the same single field,
  // so an earlier call leaves no trace in a later row.
  const auto windowed = [&](const std::string& value) {
    window.window = value;
    return window;
  };
  // Sets maf1 only. That is the threshold for the reference panel, so infinity there empties the
  // result list while maf2 stays at 0.
  const auto threshold = [&](const std::string& value) {
    maf.maf1 = value;
    return maf;
  };
  // One more than the largest 32-bit int, 2147483647, so it is the smallest count that is refused
  // for its size.
  number.number = "2147483648";
  flag.verbose = "99999999999";
  PairwisePar noPairs = par;
  // Fits an int and so is accepted, unlike the count above. No pair is run, and the one report
  // left is the total distribution without a record.
  noPairs.number = "-3";
  const std::string text = par.Text();
  // A first line of "window=100000" and 300 blanks has 313 characters; the first 255 are taken and
  // 58 blanks are left to be read as the next line, which is the count in the message. The
  // explicit lengths keep the NUL bytes: "window=100000\0junk\n" is 13 + 1 + 4 + 1 = 19. Text that
  // only repeats an old report's bytes among the expected reports shows that the failed run did
  // not touch it.
  return {
      Par("PairwiseCrlf", "CRLF line ends: values and tokens stop at the carriage return",
          {{"run.par", Crlf(text)},
           {"a.ped", Crlf(PED)},
           {"a.info", Crlf(INFO_A)},
           {"b.ped", Crlf(PED)},
           {"b.info", Crlf(INFO_B)}},
          0, PAIRWISE_OUT, "", PAIRWISE_REPORTS),
      rejected("PairwiseEmpty", "an empty file has no second line: multi-marker mode rejects it",
               With(LINKAGE, {{"run.par", ""}}), MULTI_OUT,
               "run.par: the file ends before line 1; the next line should hold \"window=\" and a number"),
      rejected("PairwiseNulAfterValue", "a NUL byte after a value is refused, naming its line",
               With(LINKAGE, {{"run.par", Edit(text, "window=100000\n",
                                               std::string("window=100000\0junk\n", 19))}}),
               PAIRWISE_OUT, "run.par:1: a NUL byte; this is not a text file"),
      rejected("PairwiseNulInKey", "a NUL byte inside a key",
               With(LINKAGE, {{"run.par", Edit(text, "maf2=", std::string("ma\0f2=", 6))}}),
               PAIRWISE_OUT, "run.par:3: a NUL byte; this is not a text file"),
      rejected("PairwiseCutInLists", "a file cut before its .info line",
               With(LINKAGE, {{"run.par", text.substr(0, text.rfind("a.info"))}}), PAIRWISE_OUT,
               "run.par: the file ends after line 12; the next line should hold the reference and test .info files of pair 1 of 1 (number= on line 10)"),
      rejected("PairwiseCutInKey", "a file cut within the fifth key",
               With(LINKAGE, {{"run.par", text.substr(0, text.find("skipself") + 5)}}),
               PAIRWISE_OUT,
               "run.par:5: expected a line starting \"skipself=\", found \"skips\""),
      rejected("PairwiseLongFirstLine",
               "a line of 300 characters: its remainder is the second line, so even the mode "
               "test takes the multi-marker route",
               With(LINKAGE, {{"run.par", Edit(text, "window=100000\n",
                                               "window=100000" + std::string(300, ' ') + "\n")}}),
               MULTI_OUT,
               "run.par:1: expected a line starting \"maf=\", found \"" + std::string(58, ' ') + "\" (the rest of a line longer than 254 characters)"),
      rejected("PairwiseLongResultBase",
               "a ResultFileBase line over 255 characters: the rest fails the next pattern",
               PairwiseFiles(longBase), PAIRWISE_OUT,
               "run.par:8: expected a line starting \"ECDFFileBase=\", found \"rrrrrrrrrr\" (the rest of a line longer than 254 characters)"),
      reads("PairwiseLongName", "a pair name of 200 characters names the reports", longName,
            {{"res." + longName.name + ".lst.txt", "a\t1000\tb\t1500\t1.0000\n"},
             {"cdf." + longName.name + ".ecdf.txt", BatchDistribution("last")},
             {"cdf.total.ecdf.txt", BatchDistribution("last")}}),
      reads("PairwiseWindowOverflow", "window=1e999 scans as infinity", windowed("1e999")),
      reads("PairwiseWindowInf", "window=inf", windowed("inf")),
      reads("PairwiseWindowNan", "window=nan: a NaN reach holds every SNP of the sequence",
            windowed("nan")),
      reads("PairwiseWindowNegative", "a negative window: the reference SNP has no tag",
            windowed("-1"),
            {{"res.p.lst.txt", untagged},
             {"cdf.p.ecdf.txt", BatchDistribution("untagged")},
             {"cdf.total.ecdf.txt", BatchDistribution("untagged")}}),
      reads("PairwiseMafInf", "maf1=inf drops every reference SNP", threshold("inf"),
            {{"res.p.lst.txt", ""},
             {"cdf.p.ecdf.txt", BatchDistribution("none")},
             {"cdf.total.ecdf.txt", BatchDistribution("none")}}),
      reads("PairwiseMafNan", "no frequency is below maf1=nan", threshold("nan")),
      rejected("PairwiseNumberOverflow", "a pair count beyond int does not scan",
               PairwiseFiles(number), PAIRWISE_OUT,
               "run.par:10: number= takes an integer from -2147483648 to 2147483647, found \"number=2147483648\""),
      rejected("PairwiseFlagOverflow", "a flag beyond int does not scan", PairwiseFiles(flag),
               PAIRWISE_OUT,
               "run.par:4: verbose= takes an integer from -2147483648 to 2147483647, found \"verbose=99999999999\""),
      reads("PairwiseNumberNegative", "a negative pair count has no pairs", noPairs,
            {{"cdf.total.ecdf.txt", BatchDistribution("none")}}),
      WithSpecial(
          rejected("PairwiseDirectory", "a parameter path that is a directory", LINKAGE, MULTI_OUT,
               "run.par: cannot be read: " + IS_DIRECTORY + ""),
          Setup::kDirectory, "run.par"),
      WithSpecial(rejected("PairwiseUnreadable", "a parameter file without read permission",
                           PairwiseFiles(par), MULTI_OUT,
               "run.par: cannot be read: " + NO_PERMISSION + ""),
                  Setup::kUnreadable, "run.par"),
      rejected("PairwiseMissing", "a parameter path that does not exist", LINKAGE, MULTI_OUT,
               "run.par: cannot be read: " + NO_SUCH_FILE + ""),
      Par("PairwisePanelMissing",
          "a .ped path of the list that does not exist: the reports of an earlier run stay",
          With(PairwiseFiles(missingPed), {{"res.p.lst.txt", "old\n"}}), 1, PAIRWISE_OUT,
          CantOpenPed("nope.ped", NO_SUCH_FILE), {{"res.p.lst.txt", "old\n"}}),
  };
}

// Changes to the Broad panel's two files under an unchanged parameter file. An error in the
// haplotype file is worded as a ped error and one in the SNP file as an info error, as in the
// linkage rows.
std::vector<Row> BroadRows() {
  const MultiPar par;
  const Files base = BroadFiles(par);
  // Takes only the changed files and lays them over the base. The table defaults to the ordinary
  // one, which is what a row expects when its change must make no difference.
  const auto reads = [&](const std::string& id, const std::string& reason, const Files& changes,
                         const std::string& table = BROAD_TABLE) {
    return Par(id, reason, With(base, changes), 0, MULTI_OUT, "", {{"table.txt", table}});
  };
  // Takes the complete set of files, not changes, because some of these rows leave a file out and
  // With can only add or replace.
  const auto fails = [&](const std::string& id, const std::string& reason, const Files& files,
                         const std::string& err) {
    return Par(id, reason, files, 1, MULTI_OUT, err, {});
  };
  // The position 9223372036854775808 is 2^63, one past the largest signed 64-bit number, and the
  // flag 2147483648 is 2^31, one past the largest 32-bit int. Either ends the reading after three
  // good records, so the table is the ordinary one. Cutting two bytes from BROAD_HAPS removes the
  // last T and its line feed, which leaves the fourth row without its allele of r3. In
  // BroadSnpsEmpty the old table is both an input and an expected report, so its bytes are
  // checked.
  return {
      reads("BroadCrlf", "CRLF line ends: the carriage return is a blank",
            {{"panel.haps", Crlf(BROAD_HAPS)}, {"panel.snps", Crlf(BROAD_SNPS)}}),
      reads("BroadHapsEmpty", "an empty haplotype file is a panel without samples",
            {{"panel.haps", ""}}, BROAD_NO_NEIGHBOR),
      Par("BroadSnpsEmpty", "an empty SNP file has no record; the table of an earlier run stays",
          With(base, {{"panel.snps", ""}, {"table.txt", "old\n"}}), 1, MULTI_OUT,
          ReaderFailure("Invalid info file format!",
                        "panel.snps: the file holds no SNP record (" + BROAD_LAYOUT + ")"),
          {{"table.txt", "old\n"}}),
      fails("BroadHapsNulAllele", "a NUL byte among the alleles is refused, naming its line",
            With(base,
                 {{"panel.haps", Edit(BROAD_HAPS, "s1 T A C C", std::string("s1 T A \0 C", 10))}}),
            NulByte("Invalid ped file format!", "panel.haps", 1)),
      fails("BroadSnpsBinary", "a SNP file of NUL bytes is not text",
            With(base, {{"panel.snps", std::string(64, '\0')}}),
            NulByte("Invalid info file format!", "panel.snps", 1)),
      fails("BroadHapsCut", "a haplotype file cut before its last allele",
            With(base, {{"panel.haps", BROAD_HAPS.substr(0, BROAD_HAPS.size() - 2)}}),
            ReaderFailure("Ped file and info file do not match",
                          "panel.haps: line 4: the file ends where the allele of SNP r3 of "
                          "sample 2 (second chromosome) is expected")),
      Warned(reads("BroadSnpsCut", "a SNP record cut short at the end is dropped, with a warning",
                   {{"panel.snps", BROAD_SNPS + "r4 4"}}),
             SnpFileStop("panel.snps", 4, "r4 4", BROAD_LAYOUT, 3)),
      reads("BroadLongLabel", "a label of 100000 characters",
            {{"panel.haps", Edit(BROAD_HAPS, "s2 T A", LONG_TOKEN + " T A")}}),
      reads("BroadLongSnpName", "a SNP name of 100000 characters goes to the table",
            {{"panel.snps", Edit(BROAD_SNPS, "r2 ", LONG_TOKEN + " ")}},
            HEADER7 + "r1\t100\t" + LONG_TOKEN + "\t200\tNo need of 2nd predictor\tNA\t1\n"),
      Warned(reads("BroadPositionOverflow", "a position beyond 64 bits ends the records",
                   {{"panel.snps", BROAD_SNPS + "r4 9223372036854775808 0 1\nr5 500 1 1\n"}}),
             SnpFileStop("panel.snps", 4, "r4 9223372036854775808 0 1", BROAD_LAYOUT, 3)),
      Warned(reads("BroadFlagOverflow", "a flag beyond 32 bits ends the records",
                   {{"panel.snps", BROAD_SNPS + "r4 400 2147483648 1\n"}}),
             SnpFileStop("panel.snps", 4, "r4 400 2147483648 1", BROAD_LAYOUT, 3)),
      reads("BroadPositionNegative", "a negative position is a position",
            {{"panel.snps", Edit(BROAD_SNPS, "r1 100", "r1 -100")}},
            HEADER7 + "r1\t-100\tr2\t200\tNo need of 2nd predictor\tNA\t1\n"),
      Warned(reads("BroadPositionNan", "a nan position ends the records; those before stay",
                   {{"panel.snps", BROAD_SNPS + "r4 nan 1 1\n"}}),
             SnpFileStop("panel.snps", 4, "r4 nan 1 1", BROAD_LAYOUT, 3)),
      WithSpecial(fails("BroadHapsDirectory", "a haplotype path that is a directory",
                        Without(base, "panel.haps"), CantOpenPed("panel.haps", IS_DIRECTORY)),
                  Setup::kDirectory, "panel.haps"),
      WithSpecial(fails("BroadSnpsDirectory", "a SNP path that is a directory",
                        Without(base, "panel.snps"), CantOpenInfo("panel.snps", IS_DIRECTORY)),
                  Setup::kDirectory, "panel.snps"),
      WithSpecial(fails("BroadHapsUnreadable", "a haplotype file without read permission", base,
                        CantOpenPed("panel.haps", NO_PERMISSION)),
                  Setup::kUnreadable, "panel.haps"),
      WithSpecial(fails("BroadSnpsUnreadable", "a SNP file without read permission", base,
                        CantOpenInfo("panel.snps", NO_PERMISSION)),
                  Setup::kUnreadable, "panel.snps"),
      fails("BroadHapsMissing", "a haplotype path that does not exist", Without(base, "panel.haps"),
            CantOpenPed("panel.haps", NO_SUCH_FILE)),
      fails("BroadSnpsMissing", "a SNP path that does not exist", Without(base, "panel.snps"),
            CantOpenInfo("panel.snps", NO_SUCH_FILE)),
  };
}

// The same kinds of damage as in BroadRows on the Oxford format, whose SNP file starts with a
// header and whose haplotype rows are bare codes.
std::vector<Row> OxfordRows() {
  const Files base = OxfordFiles(OxfordPar());
  // As in BroadRows, but the default table is the Oxford one with its two target lines.
  const auto reads = [&](const std::string& id, const std::string& reason, const Files& changes,
                         const std::string& table = OXFORD_TABLE) {
    return Par(id, reason, With(base, changes), 0, MULTI_OUT, "", {{"table.txt", table}});
  };
  // Takes whole file sets so that a row can leave one out.
  const auto fails = [&](const std::string& id, const std::string& reason, const Files& files,
                         const std::string& err) {
    return Par(id, reason, files, 1, MULTI_OUT, err, {});
  };
  // Without samples neither SNP can be predicted, so both targets get the line without neighbors;
  // the one for SNP 200 is the same as in the ordinary table.
  const std::string noNeighbors =
      HEADER7 + "SNP.No.100\t100\tNo enough neighbor\tNA\tNo enough neighbor\tNA\t0\n" +
      OXFORD_200_ALONE;
  return {
      reads("OxfordCrlf", "CRLF line ends: the carriage return is a blank",
            {{"oxford.haps", Crlf(OXFORD_HAPS)}, {"oxford.snps", Crlf(OXFORD_SNPS)}}),
      reads("OxfordHapsEmpty", "an empty haplotype file is a panel without samples",
            {{"oxford.haps", ""}}, noNeighbors),
      fails("OxfordSnpsEmpty", "an empty SNP file has not even its header",
            With(base, {{"oxford.snps", ""}}),
            ReaderFailure("Invalid info file format!",
                          "oxford.snps: the file holds no SNP record (" + OXFORD_LAYOUT + ")")),
      fails("OxfordHapsNulCode", "a NUL byte among the codes is refused, naming its line",
            With(base, {{"oxford.haps", std::string("0 1\n1 0\n0 1\n1 \0\n", 16)}}),
            NulByte("Invalid ped file format!", "oxford.haps", 4)),
      fails("OxfordSnpsBinary", "a SNP file of NUL bytes is not text",
            With(base, {{"oxford.snps", std::string(64, '\0')}}),
            NulByte("Invalid info file format!", "oxford.snps", 1)),
      fails("OxfordHapsCut", "a haplotype file cut before its last code",
            With(base, {{"oxford.haps", "0 1\n1 0\n0 1\n1"}}),
            ReaderFailure("Ped file and info file do not match",
                          "oxford.haps: line 4: the file ends where the allele of SNP SNP.No.200 "
                          "of sample 2 (second chromosome) is expected")),
      Warned(reads("OxfordSnpsCut", "a SNP record cut short at the end is dropped",
                   {{"oxford.snps", OXFORD_SNPS + "300 A"}}),
             SnpFileStop("oxford.snps", 4, "300 A", OXFORD_LAYOUT, 2)),
      reads("OxfordLongHeader", "a header word of 100000 characters",
            {{"oxford.snps", Edit(OXFORD_SNPS, "pos", LONG_TOKEN)}}),
      Warned(reads("OxfordPositionOverflow", "a position beyond 64 bits ends the records",
                   {{"oxford.snps", OXFORD_SNPS + "9223372036854775808 A C\n"}}),
             SnpFileStop("oxford.snps", 4, "9223372036854775808 A C", OXFORD_LAYOUT, 2)),
      reads("OxfordPositionNegative", "a negative position names the SNP SNP.No.-100",
            {{"oxford.snps", Edit(OXFORD_SNPS, "100 A C", "-100 A C")}},
            HEADER7 + "SNP.No.-100\t-100\tSNP.No.-100\t-100\tSNP.No.200\t200\t1\n" +
                OXFORD_200_ALONE),
      Warned(reads("OxfordPositionNan", "a nan position ends the records; those before stay",
                   {{"oxford.snps", OXFORD_SNPS + "nan A C\n"}}),
             SnpFileStop("oxford.snps", 4, "nan A C", OXFORD_LAYOUT, 2)),
      WithSpecial(fails("OxfordHapsDirectory", "a haplotype path that is a directory",
                        Without(base, "oxford.haps"), CantOpenPed("oxford.haps", IS_DIRECTORY)),
                  Setup::kDirectory, "oxford.haps"),
      WithSpecial(fails("OxfordSnpsDirectory", "a SNP path that is a directory",
                        Without(base, "oxford.snps"), CantOpenInfo("oxford.snps", IS_DIRECTORY)),
                  Setup::kDirectory, "oxford.snps"),
      WithSpecial(fails("OxfordHapsUnreadable", "a haplotype file without read permission", base,
                        CantOpenPed("oxford.haps", NO_PERMISSION)),
                  Setup::kUnreadable, "oxford.haps"),
      fails("OxfordSnpsMissing", "a SNP path that does not exist", Without(base, "oxford.snps"),
            CantOpenInfo("oxford.snps", NO_SUCH_FILE)),
  };
}

// Changes to the multi-marker parameter file, with the panel files as in BroadFiles, so a row that
// succeeds is judged by the table alone.
std::vector<Row> MultiMarkerParRows() {
  const MultiPar par;
  const std::string text = par.Text();
  const auto reads = [&](const std::string& id, const std::string& reason, const Files& files,
                         const std::string& table = BROAD_TABLE) {
    return Par(id, reason, files, 0, MULTI_OUT, "", {{"table.txt", table}});
  };
  // Needs no choice of opening output, unlike its pairwise namesake, since all of these files take
  // the multi-marker route.
  const auto rejected = [&](const std::string& id, const std::string& reason, const Files& files,
                            const std::string& problem) {
    return Par(id, reason, files, 1, MULTI_OUT + INVALID_PAR, problem + "\n", {});
  };
  // For damage that no field value can express, such as a cut file or a NUL byte: the whole text
  // is given and the panel files stay.
  const auto withPar = [&](const std::string& parText) {
    return With(BroadFiles(par), {{"run.par", parText}});
  };
  // Takes the field as a pointer to member, so one helper serves them all. It edits a fresh copy
  // on each call and does not touch par, which the other rows share.
  const auto changed = [&](std::string MultiPar::*field, const std::string& value) {
    MultiPar edited = par;
    edited.*field = value;
    return BroadFiles(edited);
  };
  // With 250 characters the path fits within both the 254 characters a parameter line may have and
  // the 255 bytes Linux file systems commonly allow for a name.
  const std::string longHaps(250, 'h');
  MultiPar longPath = par;
  longPath.haps = longHaps;
  const std::string tenLines = text.substr(0, text.rfind("panel.snps"));
  // A first line of "window=1000" and 300 blanks has 311 characters; 255 are taken and 56 blanks
  // are read as the next line. The flag 4294967296 is 2^32, whose low 32 bits are all 0: cut to an
  // int it would pass as an ordinary 0, so the row shows that it is refused. A NaN window has the
  // opposite effect here than in the pairwise run: there it keeps each SNP of the sequence, here
  // it gives no neighbors.
  return {
      reads("MultiParCrlf", "CRLF line ends: values and words stop at the carriage return",
            withPar(Crlf(text))),
      rejected("MultiParEmpty", "an empty parameter file", withPar(""),
               "run.par: the file ends before line 1; the next line should hold \"window=\" and a number"),
      rejected("MultiParNulInFormat", "a NUL byte inside the format word is refused",
               withPar(Edit(text, "format=Broad", std::string("format=Br\0oad", 13))),
               "run.par:8: a NUL byte; this is not a text file"),
      rejected("MultiParTenLines", "a file cut after ten lines", withPar(tenLines),
               "run.par: the file ends after line 10; the next line should hold the SNP file"),
      rejected("MultiParCutInKey", "a file cut within the ninth key",
               withPar(text.substr(0, text.find("ResultFileBase") + 12)),
               "run.par:9: expected a line starting \"ResultFileBase=\", found \"ResultFileBa\""),
      rejected("MultiParLongFirstLine", "a first line over 255 characters",
               withPar(Edit(text, "window=1000\n", "window=1000" + std::string(300, ' ') + "\n")),
               "run.par:1: expected a line starting \"maf=\", found \"" + std::string(56, ' ') + "\" (the rest of a line longer than 254 characters)"),
      reads("MultiParLongPath", "a haplotype path of 250 characters fits its line",
            With(BroadFiles(longPath), {{longHaps, BROAD_HAPS}})),
      reads("MultiParWindowOverflow", "window=1e999 scans as infinity",
            changed(&MultiPar::window, "1e999")),
      reads("MultiParWindowInf", "window=inf", changed(&MultiPar::window, "inf")),
      reads("MultiParWindowNan", "no distance is within a NaN window",
            changed(&MultiPar::window, "nan"), BROAD_NO_NEIGHBOR),
      reads("MultiParWindowNegative", "no distance is within a negative window",
            changed(&MultiPar::window, "-1"), BROAD_NO_NEIGHBOR),
      reads("MultiParMafOverflow", "maf=1e999 drops every SNP: the header alone",
            changed(&MultiPar::maf, "1e999"), HEADER7),
      reads("MultiParMafNan", "no frequency is below maf=nan", changed(&MultiPar::maf, "nan")),
      rejected("MultiParFlagOverflow", "a flag beyond int does not scan",
               changed(&MultiPar::one, "4294967296"),
               "run.par:4: OneMarker= takes an integer from -2147483648 to 2147483647, found \"OneMarker=4294967296\""),
      Par("MultiParLowerCaseFormat", "the format word is case-sensitive",
          changed(&MultiPar::format, "broad"), 1, MULTI_OUT,
          "Error in reading format from par file\n", {}),
      WithSpecial(rejected("MultiParDirectory", "a parameter path that is a directory",
                           Without(BroadFiles(par), "run.par"),
               "run.par: cannot be read: " + IS_DIRECTORY + ""),
                  Setup::kDirectory, "run.par"),
      WithSpecial(rejected("MultiParUnreadable", "a parameter file without read permission",
                           BroadFiles(par),
               "run.par: cannot be read: " + NO_PERMISSION + ""),
                  Setup::kUnreadable, "run.par"),
      rejected("MultiParMissing", "a parameter path that does not exist",
               Without(BroadFiles(par), "run.par"),
               "run.par: cannot be read: " + NO_SUCH_FILE + ""),
  };
}

// Every report of the three runs, once a directory and once a link to
// /dev/full in its place: the run fails naming it, and only reports written
// before the failure stay.
std::vector<Row> WriteFailureRows() {
  PairwisePar par;
  // Adds the full table of pairs, which the default leaves out, so that the pairwise run writes
  // all four of its reports and each can be made to fail.
  par.allPairRsq = "1";
  const Files pairwiseFiles = PairwiseFiles(par);
  const std::string pairLine = "a\t1000\tb\t1500\t1.0000\n";
  // The run has one pair of SNPs, so the full table and the result list hold the same single line.
  const std::string fullTable = pairLine;
  // One report that is to fail: the run that writes it, the output expected before the failure and
  // what else stays on disk. The two lists differ where an open failure comes before work that a
  // write failure comes after.
  struct Report {
    std::string id;
    Files files;
    std::vector<std::string> args;
    std::string out;
    std::string path;
    Files leftIfDirectory;  // reports left when the path cannot be opened
    Files leftIfDevFull;    // reports left when the writes to it fail
  };
  // The full table is finished before the pair's other two files are opened, so it stays when
  // either of those fails.
  const Files fullTableOnly = {{"res.p.full.table.txt", fullTable}};
  // The total distribution comes last, after all reports of the pair are complete, so these three
  // stay however it fails.
  const Files allPairFiles = {{"res.p.full.table.txt", fullTable},
                              {"res.p.lst.txt", pairLine},
                              {"cdf.p.ecdf.txt", BatchDistribution("last")}};
  // Each entry gives id, files, arguments, output, report path, and then what is left for a
  // directory and for /dev/full. The output is that of a full run, because the failure comes only
  // once the reports are written.
  const std::vector<Report> reports = {
      {"PairTable", LINKAGE, TWO_PANEL_ARGS, TWO_PANEL_OUT, PAIR_TABLE, {}, {}},
      // The two reports of the two-panel run take their places together.
      {"Distribution", LINKAGE, TWO_PANEL_ARGS, TWO_PANEL_OUT, DISTRIBUTION, {}, {}},
      {"FullTable", pairwiseFiles, {"run.par"}, PAIRWISE_OUT, "res.p.full.table.txt", {}, {}},
      // A pair's two files are both opened before either is written, and the
      // result list is closed first: a report is there only once closed, so
      // a result list that fails leaves neither of the pair's files, and a
      // distribution whose writes fail leaves the finished result list.
      {"ResultList", pairwiseFiles, {"run.par"}, PAIRWISE_OUT, "res.p.lst.txt", fullTableOnly,
       fullTableOnly},
      {"PairDistribution",
       pairwiseFiles,
       {"run.par"},
       PAIRWISE_OUT,
       "cdf.p.ecdf.txt",
       fullTableOnly,
       {{"res.p.full.table.txt", fullTable}, {"res.p.lst.txt", pairLine}}},
      {"TotalDistribution",
       pairwiseFiles,
       {"run.par"},
       PAIRWISE_OUT,
       "cdf.total.ecdf.txt",
       allPairFiles,
       allPairFiles},
      {"MultiMarkerTable", BroadFiles(MultiPar()), {"run.par"}, MULTI_OUT, "table.txt", {}, {}},
  };
  std::vector<Row> rows;
  for (const Report& report : reports) {
    // The two kinds fail at different moments: a directory cannot be opened for writing, while
    // /dev/full opens and then refuses the data as if the disk were full. Seven reports with two
    // kinds give 14 rows.
    for (const Setup kind : {Setup::kDirectory, Setup::kDevFull}) {
      const bool directory = kind == Setup::kDirectory;
      const std::string how = directory ? "Directory" : "DevFull";
      // The blocking path itself goes into the specials and not into the reports: the test counts
      // specials among the files that must still be there, without reading them. The kind at the
      // end of the id keeps the two rows of a report apart.
      rows.push_back({"Write" + report.id + how,
                      "the report " + report.path + " cannot be written (" + how + ")",
                      report.files,
                      report.args,
                      {{kind, report.path}},
                      1,
                      report.out,
                      CantWrite(report.path),
                      directory ? report.leftIfDirectory : report.leftIfDevFull});
    }
  }
  return rows;
}

// A report path that is one of the run's inputs: the run fails before it
// reads anything, naming both, and the input stays as it was.
std::vector<Row> ReportIsInputRows() {
  // Gives the report's name as the run would write it and the input's name as it was passed, which
  // can be two spellings of one file.
  const auto isInput = [](const std::string& report, const std::string& input) {
    return "Report file :" + report + " is the input file " + input + "\n";
  };
  std::vector<std::string> pedIsTable = TWO_PANEL_ARGS;
  // Element 5 is the value of -pedFile2, so the pair table would overwrite panel 2. The row writes
  // a valid .ped text under that name, which makes the clash the only thing wrong with it.
  pedIsTable[5] = PAIR_TABLE;
  PairwisePar infoIsDistribution;
  // The second name on the line is the test panel's .info file, here the name the run derives from
  // ECDFFileBase=cdf and the pair name p.
  infoIsDistribution.infos = "a.info cdf.p.ecdf.txt";
  PairwisePar pedIsList;
  // The first name is the reference panel's .ped file, and res.p.lst.txt is the list derived from
  // ResultFileBase=res.
  pedIsList.peds = "res.p.lst.txt b.ped";
  MultiPar hapsIsTable;
  // Another spelling of the same path. Comparing the two names as text would not find the clash;
  // the row asks that they be recognized as one file.
  hapsIsTable.result = "./panel.haps";
  MultiPar parIsTable;
  parIsTable.result = "run.par";
  // Each row lists the endangered input among its reports, with the bytes it had before, so the
  // test checks its content as well as its presence.
  return {
      {"ReportIsPed", "the pair table is panel 2's .ped file", With(LINKAGE, {{PAIR_TABLE, PED}}),
       pedIsTable, {}, 1, SINGLE_MODE, isInput(PAIR_TABLE, PAIR_TABLE), {{PAIR_TABLE, PED}}},
      Par("ReportIsInfo", "a pair's distribution is a test panel's .info file",
          With(PairwiseFiles(infoIsDistribution), {{"cdf.p.ecdf.txt", INFO_B}}), 1, PAIRWISE_OUT,
          isInput("cdf.p.ecdf.txt", "cdf.p.ecdf.txt"), {{"cdf.p.ecdf.txt", INFO_B}}),
      Par("ReportIsPairwisePed", "a pair's result list is its reference .ped file",
          With(PairwiseFiles(pedIsList), {{"res.p.lst.txt", PED}}), 1, PAIRWISE_OUT,
          isInput("res.p.lst.txt", "res.p.lst.txt"), {{"res.p.lst.txt", PED}}),
      Par("ReportIsHaps", "the multi-marker table is the haplotype file under another name",
          BroadFiles(hapsIsTable), 1, MULTI_OUT, isInput("./panel.haps", "panel.haps"),
          {{"panel.haps", BROAD_HAPS}}),
      Par("ReportIsParFile", "the multi-marker table is the parameter file",
          BroadFiles(parIsTable), 1, MULTI_OUT, isInput("run.par", "run.par"),
          {{"run.par", parIsTable.Text()}}),
  };
}

// The checks a run makes before it trusts its input: the samples of both
// panels, whole numbers, a parent written 0, parameter-file lines, report
// folders and -out.
std::vector<Row> InputCheckRows() {
  const std::string SAME_ORDER =
      "; both .ped files must list the same samples (family and individual ID) in the same order\n";
  // The samples and genotypes are those of PED in reverse order. Both panels thus hold four
  // samples, so a check of the count alone would pass and the refusal has to come from the ids.
  const std::string reversedPed =
      "F4 S4 0 0 1 1 2 2\nF3 S3 0 0 1 1 2 2\nF2 S2 0 0 1 1 1 1\nF1 S1 0 0 1 1 1 1\n";
  // A parent written 0 means no parent is given. Here a sample in the same family has 0 as its own
  // id, and the others must not be taken for its children. The genotypes are those of PED in the
  // same order, so r2 1 shows that the samples were counted as founders.
  const std::string zeroPed =
      "F1 0 0 0 1 1 1 1\nF1 A 0 0 1 1 1 1\nF1 B 0 0 1 1 2 2\nF1 C 0 0 1 1 2 2\n";
  // For arguments that are not a number to their last character: "100kb" starts with one, "five"
  // does not and "" holds nothing. All are refused with the same message, quoting the whole
  // argument.
  const auto refusedOption = [](const std::string& id, const std::string& option,
                                const std::string& text) {
    return TwoPanel(id, option + " " + text + " does not take its whole argument", LINKAGE,
                    {option, text}, 1, SINGLE_MODE,
                    option + " takes a finite number, not \"" + text +
                        "\"\ntagreach: problem processing command-line args\n",
                    {});
  };
  const auto pairwise = [](std::string PairwisePar::*field, const std::string& value) {
    PairwisePar par;
    par.*field = value;
    return PairwiseFiles(par);
  };
  // Takes the opening output from the row, since a line put in front of the file can change the
  // mode as well as cause the refusal.
  const auto refusedPar = [](const std::string& id, const Files& files, const std::string& out,
                             const std::string& problem) {
    return Par(id, "the parameter file is refused naming its line", files, 1, out + INVALID_PAR,
               problem + "\n", {});
  };
  // Splits the text where scanning stopped: value is the part that was read as a number and rest
  // is what touches it. For "0,05" that is 0 and ",05", for "0x1" it is 0 and "x1".
  const auto trailing = [](int line, const std::string& key, const std::string& value,
                           const std::string& rest) {
    return "run.par:" + std::to_string(line) + ": " + key + "= value \"" + value +
           "\" is followed directly by \"" + rest + "\"; a value ends at a blank or the line end";
  };
  MultiPar multi;
  multi.window = "1000x";
  std::string crOnly = PairwisePar().Text();
  // Leaves no line feed in the text at all. A reader that ends lines only at line feeds would see
  // the whole file as one line.
  std::replace(crOnly.begin(), crOnly.end(), '\n', '\r');
  std::string multiCrOnly = MultiPar().Text();
  std::replace(multiCrOnly.begin(), multiCrOnly.end(), '\n', '\r');
  return {
      TwoPanel("CheckSamplesReversed", "panel 2 lists the samples in another order",
               With(LINKAGE, {{"b.ped", reversedPed}}), {}, 1, SINGLE_MODE,
               "The panels hold different samples: sample record 1 is F1 S1 in a.ped but F4 S4 in "
               "b.ped" + SAME_ORDER,
               {}),
      TwoPanel("CheckSamplesLonger", "panel 2 holds one sample more",
               With(LINKAGE, {{"b.ped", PED + "F5 S5 0 0 1 1 1 1\n"}}), {}, 1, SINGLE_MODE,
               "The panels hold different numbers of samples: a.ped has 4 sample records, b.ped "
               "has 5" + SAME_ORDER,
               {}),
      LinkageReads("CheckParentZero", "founders beside a sample whose individual id is 0",
                   BothPeds(zeroPed)),
      refusedOption("CheckOptionWindowUnit", "-window", "100kb"),
      refusedOption("CheckOptionMafWord", "-maf1", "five"),
      refusedOption("CheckOptionEmpty", "-maf2", ""),
      TwoPanel("CheckOptionWindowHex", "-window 0x258 is 600", LINKAGE, {"-window", "0x258"}, 0,
               TWO_PANEL_OUT, "", TWO_PANEL_REPORTS),
      refusedPar("CheckParWindowUnit", pairwise(&PairwisePar::window, "100kb"), PAIRWISE_OUT,
                 trailing(1, "window", "100", "kb")),
      refusedPar("CheckParMafComma", pairwise(&PairwisePar::maf1, "0,05"), PAIRWISE_OUT,
                 trailing(2, "maf1", "0", ",05")),
      refusedPar("CheckParFlagSuffix", pairwise(&PairwisePar::verbose, "1x"), PAIRWISE_OUT,
                 trailing(4, "verbose", "1", "x")),
      refusedPar("CheckParNumberHex", pairwise(&PairwisePar::number, "0x1"), PAIRWISE_OUT,
                 trailing(10, "number", "0", "x1")),
      refusedPar("CheckParByteOrderMark",
                 With(LINKAGE, {{"run.par", "\xEF\xBB\xBF" + PairwisePar().Text()}}), PAIRWISE_OUT,
                 "run.par:1: expected a line starting \"window=\", found "
                 "\"\\xEF\\xBB\\xBFwindow=100000\" (the file starts with a UTF-8 byte-order mark; "
                 "save it without one)"),
      refusedPar("CheckParComment", With(LINKAGE, {{"run.par", "# run\n" + PairwisePar().Text()}}),
                 MULTI_OUT,
                 "run.par:1: expected a line starting \"window=\", found \"# run\" (comment lines "
                 "are not part of the format)"),
      Par("CheckParCrOnly", "CR-only line ends are line ends", With(LINKAGE, {{"run.par", crOnly}}),
          0, PAIRWISE_OUT, "", PAIRWISE_REPORTS),
      refusedPar("CheckMultiParWindowUnit", BroadFiles(multi), MULTI_OUT,
                 trailing(1, "window", "1000", "x")),
      Par("CheckMultiParCrOnly", "CR-only line ends are line ends",
          With(BroadFiles(MultiPar()), {{"run.par", multiCrOnly}}), 0, MULTI_OUT, "",
          {{"table.txt", BROAD_TABLE}}),
      TwoPanel("CheckReportFolderMissing", "a report folder that does not exist fails first",
               LINKAGE, {"-out", "nowhere/x"}, 1, SINGLE_MODE,
               CantWrite("nowhere/x_maxr2.txt") + "nowhere: " + NO_SUCH_FILE + "\n", {}),
      TwoPanel("CheckOutPrefix", "-out names both reports", LINKAGE, {"-out", "chr1"}, 0,
               TWO_PANEL_OUT, "",
               {{"chr1_maxr2.txt", TWO_PANEL_REPORTS.at(PAIR_TABLE)},
                {"chr1_maxr2_ecdf.txt", TWO_PANEL_REPORTS.at(DISTRIBUTION)}}),
  };
}

// Inputs that are not text or whose line ends, sizes and positions the
// readers must take with care.
std::vector<Row> InputBytesRows() {
  // Turns each line feed into a carriage return in place, so the text keeps its length and, if the
  // reader takes a lone carriage return as a line end, its line numbers.
  const auto crOnly = [](std::string text) {
    for (char& c : text) {
      if (c == '\n') c = '\r';
    }
    return text;
  };
  // A double holds each whole number up to 2^53 = 9007199254740992. Beyond it the next one is 2
  // away, so 9007199254740993 would be stored as 9007199254740992 and two SNPs could end up on one
  // position.
  const std::string inexact =
      "the position of SNP a is 2^53 or more in magnitude, where distinct positions merge";
  return {
      LinkageReads("InputCrOnlyLineEnds", "CR-only line ends end lines: four samples, r2 1",
                   With(LINKAGE, {{"a.ped", crOnly(PED)}, {"a.info", crOnly(INFO_A)}})),
      LinkageReads("InputPedBlankLines", "20000 blank lines after the records take no room",
                   With(LINKAGE, {{"a.ped", PED + std::string(20000, '\n')}})),
      LinkageFails("InputPedNulTail", "records followed by a tail of NUL bytes",
                   With(LINKAGE, {{"a.ped", PED + std::string(8192, '\0')}}),
                   NulByte("Invalid ped file format!", "a.ped", 5)),
      WithSpecial(LinkageFails("InputPedDevZero", "/dev/zero as .ped fails at its first bytes",
                               Without(LINKAGE, "a.ped"),
                               NulByte("Invalid ped file format!", "a.ped", 1)),
                  Setup::kDevZero, "a.ped"),
      LinkageFails("InputPedGzipCut", "a gzip-compressed .ped cut within its header",
                   With(LINKAGE, {{"a.ped", std::string("\x1f\x8b\x08\x00\x00\x00", 6)}}),
                   ReaderFailure("Invalid ped file format!", "a.ped: the gzip data is cut short")),
      LinkageFails("InputPedLetters", "ACGT letters as codes get a hint",
                   With(LINKAGE, {{"a.ped", Edit(PED, "F1 S1 0 0 1 1 1 1", "F1 S1 0 0 1 1 A A")}}),
                   ReaderFailure("Ped file and info file do not match",
                                 "a.ped: line 1: sample F1 S1, SNP a (column 1 of the .info "
                                 "file): allele code \"A\" is not a number from 0 to 65535 "
                                 "(alleles are coded 0 for missing and 1 to 4 for A, C, G, T; "
                                 "recode letters first, e.g. plink --recode 12)")),
      LinkageFails("InputPositionAbove2p53", "9007199254740993 would merge with ...992",
                   With(LINKAGE, {{"a.info", "a 9007199254740993\n"}}),
                   ReaderFailure("Invalid info file format!", "a.info: line 1: " + inexact)),
      LinkageFails("InputPositionNegative2p53", "a negative position of magnitude 2^53, later",
                   With(LINKAGE, {{"a.info", "z 5\n\na -9.007199254740992e15\n"}}),
                   ReaderFailure("Invalid info file format!", "a.info: line 3: " + inexact)),
      LinkageReads("InputPositionBelow2p53", "positions just below 2^53 read, one apart",
                   With(LINKAGE, {{"a.info", "a 9007199254740991\n"},
                                  {"b.info", "b 9007199254740990\n"}}),
                   {{PAIR_TABLE, "a\t9007199254740991\tb\t9007199254740990\t1.0000\n"},
                    {DISTRIBUTION, TwoPanelAllInLastBin()}}),
  };
}

std::vector<Row> AllRows() {
  std::vector<Row> rows;
  // A new function of rows has to be added to this list, or its rows are never run. The list
  // deduces one type for part, so each function must take no arguments and return a vector of
  // rows.
  for (auto part : {LinkageRows, CommandLineRows, PairwiseParRows, BroadRows, OxfordRows,
                    MultiMarkerParRows, WriteFailureRows, ReportIsInputRows, InputCheckRows,
                    InputBytesRows}) {
    std::vector<Row> more = part();
    rows.insert(rows.end(), more.begin(), more.end());
  }
  return rows;
}

// ---------------------------------------------------------------------------
// The test
// ---------------------------------------------------------------------------

// Whether this process can read the file anyway (root ignores the mode).
bool Readable(const std::string& path) {
  // Tries the open instead of looking at the mode or the user id, since the system alone decides
  // who may read. The test also uses it to find out whether /dev/full and /dev/zero can be opened
  // here.
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// Rows show as their ids in failure messages.
void PrintTo(const Row& row, std::ostream* out) { *out << row.id; }

// Has no members of its own: what a case needs is in its Row, and the scratch directory is local
// to the test body, so cases share nothing through it.
class BadInputCatalogue : public ::testing::TestWithParam<Row> {};

// First puts the row's files and specials in place, noting their names, then runs the program and
// works out which files must be there. The setup uses ASSERT, as a run on a wrong directory would
// say nothing, while the results use EXPECT, so that one failing row shows the status, both
// streams and the files together.
TEST_P(BadInputCatalogue, RunEndsAsTheTokenRulesSay) {
  const Row& row = GetParam();
  // Adds the row's reason to each failure reported below, next to its id.
  SCOPED_TRACE(row.reason);
  ScratchDir dir;
  // A set, because an unreadable file is named both in files and in specials and must count once
  // in the expected listing.
  std::set<std::string> inputs;
  for (const auto& file : row.files) {
    dir.Write(file.first, file.second);
    inputs.insert(file.first);
  }
  // Comes after the loop that writes the files, since chmod needs its file to be there already.
  for (const Special& special : row.specials) {
    const std::string path = dir.PathOf(special.path);
    // The run must leave the special path in place too, even a link or directory standing where a
    // report was to go.
    inputs.insert(special.path);
    switch (special.kind) {
      case Setup::kDirectory:
        // Fails if a file of that name was already written, which points to a row that forgot
        // Without.
        ASSERT_EQ(::mkdir(path.c_str(), 0755), 0) << path;
        break;
      case Setup::kUnreadable:
        ASSERT_EQ(::chmod(path.c_str(), 0), 0) << path;
        // Root opens the file whatever its mode, so the run would succeed and the expected message
        // could not appear. The row is skipped then, not failed.
        if (Readable(path)) GTEST_SKIP() << "this user reads files of mode 000 (root)";
        break;
      case Setup::kDevFull:
        // The device is specific to some systems, Linux among them. Without it the link would lead
        // nowhere and the row would test something else.
        if (!Readable("/dev/full")) GTEST_SKIP() << "no /dev/full";
        ASSERT_EQ(::symlink("/dev/full", path.c_str()), 0) << path;
        break;
      case Setup::kDevZero:
        if (!Readable("/dev/zero")) GTEST_SKIP() << "no /dev/zero";
        // The link has the name of an input, and reading through it never reaches an end. The row
        // therefore also shows that the reader stops at the first NUL byte instead of waiting for
        // the end of the file.
        ASSERT_EQ(::symlink("/dev/zero", path.c_str()), 0) << path;
        break;
    }
  }

  // The arguments name files relative to the scratch directory, so its path is handed over
  // together with them.
  const RunResult result = RunBinary(dir.Path(), row.args);
  std::vector<std::string> expectedFiles(inputs.begin(), inputs.end());
  // Reports that are also inputs are in the list already; adding them again would make it longer
  // than any directory listing can be.
  for (const auto& report : row.reports)
    if (!inputs.count(report.first)) expectedFiles.push_back(report.first);
  // The names appended above come after the sorted inputs, and vectors compare element by element,
  // so the order has to be restored.
  std::sort(expectedFiles.begin(), expectedFiles.end());
  Files left;
  // Reads only reports that are there, so an absent one does not break off the comparison and the
  // remaining checks still give their results.
  for (const auto& report : row.reports)
    if (dir.Exists(report.first)) left[report.first] = dir.Read(report.first);

  EXPECT_EQ(result.status, row.status);
  EXPECT_EQ(result.out, row.out);
  EXPECT_EQ(result.err, row.err);
  // Compares the complete listing, so an unexpected file, such as a partial report or a temporary
  // one, fails the row just as an absent report does.
  EXPECT_EQ(dir.List(), expectedFiles) << "the files after the run";
  // For a report that was not found the lookup gives an empty text. That would equal a report
  // expected to be empty, and it is the listing above that tells the two apart.
  for (const auto& report : row.reports)
    EXPECT_EQ(left[report.first], report.second) << report.first;
}

// Each row becomes a test of its own, named after its id, for example
// Rows/BadInputCatalogue.RunEndsAsTheTokenRulesSay/LinkageCrlf, so a single row can be picked with
// a filter.
INSTANTIATE_TEST_SUITE_P(Rows, BadInputCatalogue, ::testing::ValuesIn(AllRows()),
                         [](const ::testing::TestParamInfo<Row>& info) { return info.param.id; });

}  // namespace
