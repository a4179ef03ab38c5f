// tagreach-pool: pools the counts files of pairwise runs over parts of a
// genome (tagreach --counts) into the distribution one run over all their
// pairs writes, byte for byte, and a summary table.
#include <sys/stat.h>

#include <cstring>
#include <exception>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "pool/CountsPool.h"

namespace {

// Reads the arguments, claims the output names and feeds the inputs to one CCountsPool in the
// order given, then prints the total record or writes three reports. Failures travel as exceptions
// to main, which discards unfinished reports and returns 1. Notes from the pool are shown as
// warnings and leave the exit status alone.
const char* const PROGRAM = "tagreach-pool";
// Result lists carry no number of bins, so this one is used for them. As a pool takes one number
// of bins only, a list can join counts files of 100 bins and no others.
const int LIST_BINS = 100;

void Usage(std::ostream& out) {
  out << "Usage: tagreach-pool -o PREFIX FILE...\n"
         "       tagreach-pool --check FILE...\n"
         "  Pools the counts of pairwise runs (FILE.counts.txt, written by\n"
         "  tagreach --counts PARFILE) and writes\n"
         "    PREFIX.total.ecdf.txt   the distribution of the best r2 of all their pairs,\n"
         "                            byte for byte what one pairwise run over all of\n"
         "                            them writes as its .total.ecdf.txt\n"
         "    PREFIX.summary.tsv      per pair, per chromosome and in total: reference\n"
         "                            SNPs, shares with best r2 above 0.5, 0.8, 0.9 and\n"
         "                            the mean best r2\n"
         "    PREFIX.counts.txt       the pooled counts, to pool further\n"
         "  A FILE that is not a counts file is read as a result list (.lst.txt) of\n"
         "  a run without counts: its r2 values are rounded to 4 decimals, so a value\n"
         "  written on a bin edge is reported, as the pooled distribution may differ\n"
         "  there from one run's; lists have no chromosome (shown as \".\").\n"
         "  The FILEs must pool: made with the same settings, each pair over one set\n"
         "  of reference samples, and no reference SNP counted twice (the same file\n"
         "  given twice, a copy, or overlapping positions of one pair and chromosome).\n"
         "Options:\n"
         "  -o, --out PREFIX  the prefix of the files written\n"
         "  -c, --chrom CHR   the chromosome of the reference SNPs of the FILEs after\n"
         "                    it (panels read from .ped/.info files carry none: their\n"
         "                    counts show \"NA\"); --chrom with an empty CHR goes back\n"
         "                    to the chromosome each file holds\n"
         "  --check           write no file: check the FILEs as pooling them would and\n"
         "                    print the total record of their pooled counts\n"
         "  --                the arguments after it are FILEs\n"
         "  -h, --help        print this text\n"
         "  --version         print the version\n"
         "Exit status: 0 when every file was written, 1 otherwise.\n";
}

// Binary mode keeps the bytes as they are, which matters because the pool compares inputs by the
// hash and size of their text.
std::string ReadInput(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream text;
  // An empty file sets the fail state of text, not the bad state of in, so it comes back as an
  // empty string and the pool refuses it by name.
  text << in.rdbuf();
  if (in.bad()) throw std::runtime_error("cannot read " + path);
  return text.str();
}

// The pair name of a result list: its file name without ".lst.txt".
std::string ListPairName(const std::string& path) {
  // "runs/a.lst.txt" gives "a". A file called just ".lst.txt" keeps its name, since the suffix is
  // cut only from something longer, and the pair name does not become empty.
  std::string name = path.substr(path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/') + 1);
  const std::string suffix = ".lst.txt";
  if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
    name.erase(name.size() - suffix.size());
  return name;
}

// The files a pool writes.
std::vector<std::string> OutputNames(const std::string& prefix) {
  // WriteOutputs takes these by index, so their order must stay distribution, summary, counts.
  return {prefix + ".total.ecdf.txt", prefix + ".summary.tsv", orvsnp::CountsFileName(prefix)};
}

// Writes the pool's three files into their temporary files, then puts them
// in place together: a failure or a signal before leaves every earlier file
// as it was.
void WriteOutputs(const CCountsTable& pooled, const std::vector<std::string>& names) {
  // All three reports are finished before the first Commit, so a failure while composing any of
  // them, such as too many SNPs for the distribution, comes before any file is replaced.
  orvsnp::CStreamedReport distribution(names[0]);
  distribution.Add(PooledDistributionText(pooled, names[0]));
  distribution.Finish();
  orvsnp::CStreamedReport summary(names[1]);
  summary.Add(SummaryText(pooled));
  summary.Finish();
  orvsnp::CStreamedReport counts(names[2]);
  // The table arrives in pieces that go straight to the report, without being joined into one
  // string first.
  orvsnp::FormatCountsTable(pooled, [&counts](const std::string& text) { counts.Add(text); });
  counts.Finish();
  orvsnp::StopBeforeCommitForTests(names[0]);
  // Lives to the end of the function and so spans the three commits; cleanup signals are held back
  // while only some of the files are in place.
  const orvsnp::CCleanupSignalsHeld together;
  distribution.Commit();
  summary.Commit();
  counts.Commit();
}

int Run(int argc, char** argv) {
  std::string prefix;
  bool check = false;
  // Each input with the chromosome given before it (empty: its own).
  std::vector<std::pair<std::string, std::string> > inputs;
  std::string chrom;
  bool optionsEnded = false;
  // Order matters for --chrom, which applies to the FILEs after it, also those after "--". For -o
  // the last one given counts.
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (optionsEnded) {
      inputs.emplace_back(arg, chrom);
    } else if (arg == "--") {
      optionsEnded = true;
    } else if (arg == "-h" || arg == "--help") {
      // Help and version return at once, before later words are looked at and before any check for
      // missing arguments.
      Usage(std::cout);
      return 0;
    } else if (arg == "--version") {
      std::cout << PROGRAM << " " << TAGREACH_VERSION << "\n";
      return 0;
    } else if (arg == "-o" || arg == "--out") {
      if (i + 1 >= argc) throw std::runtime_error(arg + " needs a prefix");
      // The next word is taken as the value whatever it looks like, even with a leading '-'.
      prefix = argv[++i];
    } else if (arg == "--check") {
      check = true;
    } else if (arg == "-c" || arg == "--chrom") {
      if (i + 1 >= argc) throw std::runtime_error(arg + " needs a chromosome name");
      chrom = argv[++i];
      // An empty name passes, which is how --chrom goes back to each file's own chromosome.
      if (chrom.find_first_of(" \t\n") != std::string::npos)
        throw std::runtime_error(arg + " " + chrom + ": a chromosome name holds no blank");
    } else if (arg.size() > 1 && arg[0] == '-') {
      // A lone "-" is too short to be an option and is taken as a FILE name.
      throw std::runtime_error("unknown option " + arg + " (see tagreach-pool --help)");
    } else {
      inputs.emplace_back(arg, chrom);
    }
  }
  // These checks wait until all arguments are read, so --check and -o may come in either order.
  if (check && !prefix.empty()) throw std::runtime_error("--check writes no file: it takes no -o");
  if (!check && prefix.empty()) throw std::runtime_error("-o PREFIX is missing (see tagreach-pool --help)");
  if (inputs.empty()) throw std::runtime_error("no counts file given (see tagreach-pool --help)");

  // The outputs are claimed before anything is read, and none may be an
  // input or stand where no file can be put.
  const std::vector<std::string> outputs = check ? std::vector<std::string>() : OutputNames(prefix);
  for (const std::string& output : outputs) {
    struct stat file;
    // A failing stat, as for a file that does not exist yet, is no obstacle here; only an existing
    // directory is refused.
    if (stat(output.c_str(), &file) == 0 && S_ISDIR(file.st_mode))
      throw orvsnp::CFailure(orvsnp::ReportFailureMessage(output) + " (a directory)");
  }
  std::vector<std::string> paths;
  for (const auto& input : inputs) paths.push_back(input.first);
  orvsnp::ClaimReports(outputs, paths);

  CCountsPool pool;
  // Each text is read just before its Add and dropped after it, so one input's text is in memory
  // at a time. Notes appear as inputs are added, and may therefore precede a failure on a later
  // one.
  for (const auto& input : inputs)
    for (const std::string& note : pool.Add(input.first, ReadInput(input.first), input.second,
                                            ListPairName(input.first), LIST_BINS))
      orvsnp::Warn(std::string(PROGRAM) + ": " + note);
  // The comparison across inputs happens here, for --check and for writing alike. pooled refers
  // into pool, which has to outlive its use.
  const CCountsTable& pooled = pool.Pooled();
  if (check)
    std::cout << orvsnp::TotalRecordText(pooled);
  else
    WriteOutputs(pooled, outputs);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Installed before Run can create any temporary file.
  orvsnp::InstallReportCleanup();
  try {
    const int status = Run(argc, argv);
    // Output that could not be written, for instance to a full disk, turns a successful run into
    // status 1. This covers --check, --help and --version, whose results go there.
    if (!orvsnp::StandardOutputWritten()) {
      std::cerr << PROGRAM << ": Can not write standard output\n";
      return 1;
    }
    return status;
  } catch (const std::exception& failure) {
    orvsnp::DiscardPendingReports();
    // Flushing first puts what was already printed ahead of the error message when both streams go
    // to the same place.
    std::cout.flush();
    std::cerr << PROGRAM << ": " << failure.what() << "\n";
    return 1;
  }
}
