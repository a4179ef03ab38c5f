// tagreach-pool: pools the counts files of pairwise runs over parts of a
// genome (tagreach --counts) into the distribution one run over all their
// pairs writes, byte for byte, and a summary table.
#include <cstring>
#include <exception>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "pool/CountsPool.h"

namespace {

const char* const PROGRAM = "tagreach-pool";
const int LIST_BINS = 100;

void Usage(std::ostream& out) {
  out << "Usage: tagreach-pool -o PREFIX FILE...\n"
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
         "Options:\n"
         "  -o, --out PREFIX  the prefix of the files written\n"
         "  -c, --chrom CHR   the chromosome of the reference SNPs of the FILEs after\n"
         "                    it (panels read from .ped/.info files carry none: their\n"
         "                    counts show \"NA\"); --chrom with an empty CHR goes back\n"
         "                    to the chromosome each file holds\n"
         "  -h, --help        print this text\n"
         "  --version         print the version\n"
         "Exit status: 0 when every file was written, 1 otherwise.\n";
}

std::string ReadInput(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) throw std::runtime_error("cannot read " + path);
  return text.str();
}

// The pair name of a result list: its file name without ".lst.txt".
std::string ListPairName(const std::string& path) {
  std::string name = path.substr(path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/') + 1);
  const std::string suffix = ".lst.txt";
  if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
    name.erase(name.size() - suffix.size());
  return name;
}

int Run(int argc, char** argv) {
  std::string prefix;
  // Each input with the chromosome given before it (empty: its own).
  std::vector<std::pair<std::string, std::string> > inputs;
  std::string chrom;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "-h" || arg == "--help") {
      Usage(std::cout);
      return 0;
    }
    if (arg == "--version") {
      std::cout << PROGRAM << " " << TAGREACH_VERSION << "\n";
      return 0;
    }
    if (arg == "-o" || arg == "--out") {
      if (i + 1 >= argc) throw std::runtime_error(arg + " needs a prefix");
      prefix = argv[++i];
    } else if (arg == "-c" || arg == "--chrom") {
      if (i + 1 >= argc) throw std::runtime_error(arg + " needs a chromosome name");
      chrom = argv[++i];
      if (chrom.find_first_of(" \t\n") != std::string::npos)
        throw std::runtime_error(arg + " " + chrom + ": a chromosome name holds no blank");
    } else if (arg.size() > 1 && arg[0] == '-') {
      throw std::runtime_error("unknown option " + arg + " (see tagreach-pool --help)");
    } else {
      inputs.emplace_back(arg, chrom);
    }
  }
  if (prefix.empty()) throw std::runtime_error("-o PREFIX is missing (see tagreach-pool --help)");
  if (inputs.empty()) throw std::runtime_error("no counts file given (see tagreach-pool --help)");

  CCountsTable pooled;
  for (const auto& input : inputs) {
    const std::string& path = input.first;
    const std::string text = ReadInput(path);
    long long onEdge = 0;
    CCountsTable part;
    if (orvsnp::LooksLikeCountsFile(text))
      part = orvsnp::ParseCountsFile(text, path);
    else if (text.empty())
      throw std::runtime_error(path + " is empty: neither a counts file nor a result list with records");
    else
      part = ListCounts(text, path, ListPairName(path), LIST_BINS, onEdge);
    if (!input.second.empty())
      for (CChromCounts& row : part.rows) row.chrom = input.second;
    PoolCounts(pooled, part, path);
    if (onEdge > 0)
      orvsnp::Warn(std::string(PROGRAM) + ": " + path + ": " + std::to_string(onEdge) +
                   " best r2 values lie on a bin edge at 4 decimals; the pooled distribution"
                   " may differ there from one run's (tagreach --counts writes exact counts)");
  }
  WritePooledDistribution(pooled, prefix + ".total.ecdf.txt");
  WriteSummary(pooled, prefix + ".summary.tsv");
  orvsnp::WriteCountsTable(pooled, orvsnp::CountsFileName(prefix));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const int status = Run(argc, argv);
    if (!orvsnp::StandardOutputWritten()) {
      std::cerr << PROGRAM << ": Can not write standard output\n";
      return 1;
    }
    return status;
  } catch (const std::exception& failure) {
    std::cout.flush();
    std::cerr << PROGRAM << ": " << failure.what() << "\n";
    return 1;
  }
}
