/*
 * Turns the converter's command line into checked options or into one error message.
 * ParseConvertArgs first collects the options, mostly as raw text, then checks them in a fixed
 * order: input and prefix, region, window, populations and arrays, shard, pedigree. The helpers
 * for the panel and shard rules return an empty string when nothing is wrong, and they also fill
 * in fields of the options. Which panels to write by default is settled last, because the shard
 * rules must see only what the user asked for.
 */
#include "convert/ConvertOptions.h"

#include <getopt.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace tagconvert {

namespace {

// getopt does not read this text: an option added to LONG_OPTIONS needs its own lines here and its
// own case in ParseConvertArgs.
const char USAGE[] =
    "Usage: tagreach-convert [options] --out PREFIX INPUT\n"
    "       tagreach-convert --shard CHR[:FROM-TO] --window W --array SITES [options]\n"
    "                        --out PREFIX INPUT\n"
    "  Writes the biallelic SNPs of a VCF or BCF file (plain, bgzipped or BCF) as\n"
    "  tagreach panels:\n"
    "    PREFIX.ped, PREFIX.info                linkage panel (two-panel and pairwise runs)\n"
    "    PREFIX.broad.haps, PREFIX.broad.snps   phased panel, Broad layout (multi-marker run)\n"
    "    PREFIX.oxford.haps, PREFIX.oxford.snps phased panel, Oxford layout (multi-marker run)\n"
    "  or, with --shard, one shard of a chromosome as a pair of a pairwise run:\n"
    "    PREFIX.ref.ped, PREFIX.ref.info        reference panel: the SNPs of the shard\n"
    "    PREFIX.array.ped, PREFIX.array.info    test panel: the array's SNPs within W of it\n"
    "  or, with --shard and populations or named arrays, in one pass over the shard:\n"
    "    PREFIX.POP.ref.*                       each population's reference panel\n"
    "    PREFIX.POP.ARRAY.*                     each population's test panel of each array\n"
    "    PREFIX.panels.tsv                      population, panel, SNPs and samples of each\n"
    "  (without populations PREFIX.ref.* and PREFIX.ARRAY.*; with --bed the linkage\n"
    "  panels are PLINK binary filesets .bed/.bim/.fam instead of .ped/.info)\n"
    "Options:\n"
    "  -o, --out PREFIX      start of every output file name (required)\n"
    "  -r, --region REGION   only records at CHR, CHR:FROM or CHR:FROM-TO (1-based,\n"
    "                        inclusive); with a .tbi or .csi index only that part is read\n"
    "  -s, --samples FILE    only these samples, in this order (names separated by white space)\n"
    "      --snps FILE       only the SNPs FILE lists, as SNP names (the ID, or CHR:POS\n"
    "                        where ID is '.'), positions or BED (read as --array)\n"
    "      --fam FILE        pedigree, sex and phenotype columns from a PLINK .fam file\n"
    "      --trios FILE      pedigree from lines \"child father mother\" (0: parent unknown)\n"
    "      --targets FILE    Broad SNP file: target flag 1 only for the SNPs named in FILE\n"
    "      --predictors FILE Broad SNP file: predictor flag 1 only for the SNPs named in FILE\n"
    "      --linkage         write the linkage panel\n"
    "      --broad           write the Broad panel\n"
    "      --oxford          write the Oxford panel\n"
    "                        (without any of these three: all three panels)\n"
    "      --shard CHR[:FROM-TO]\n"
    "                        write the shard: reference SNPs at FROM <= POS < TO (1-based,\n"
    "                        half-open, so shards that meet share no SNP; CHR alone: the\n"
    "                        whole chromosome); array SNPs at FROM-W <= POS <= TO+W, so\n"
    "                        each reference SNP sees every tag within the window\n"
    "      --window W        the pairwise run's window, in base pairs (with --shard)\n"
    "      --array [NAME=]SITES\n"
    "                        the array's sites (with --shard): a BED file when the name\n"
    "                        ends in .bed (0-based: CHROM START END); else positions when\n"
    "                        the first line is CHROM POS (or CHROM FROM TO, 1-based, as\n"
    "                        bcftools -R takes them); else SNP names. '#' lines are skipped.\n"
    "                        Repeat it as NAME=SITES for several arrays\n"
    "      --population NAME=SAMPLES_FILE\n"
    "                        with --shard: a population, its samples named in the file\n"
    "                        (in output order); repeat it for each population\n"
    "      --population-table FILE --population-column COL\n"
    "                        with --shard: the populations of a white-space table with a\n"
    "                        header line (such as a sample/pop/super_pop panel file): the\n"
    "                        first column is the sample, COL a header name or 1-based\n"
    "                        number; every value of COL is a population, in first-seen\n"
    "                        order. Samples of the table not in INPUT are left out (noted)\n"
    "      --bed             write linkage panels as PLINK .bed/.bim/.fam\n"
    "      --threads N       decode on N threads (default 1; output is the same for any N)\n"
    "  -h, --help            print this text\n"
    "      --version         print the version\n"
    "Contig names match with or without 'chr'. Records that are not biallelic A/C/G/T\n"
    "SNPs are skipped and counted; the phased panels leave out SNPs with unphased\n"
    "heterozygous calls, the Oxford panel also SNPs with missing alleles.\n"
    "Exit status: 0 done, 1 error (also when no SNP is kept).\n";

// Codes for options without a short form. They start at 1000, above any character code, so that
// they cannot collide with 'o', 'r', 's' or 'h' in the same switch.
enum LongOnly {
  SNPS = 1000, FAM, TRIOS, TARGETS, PREDICTORS, LINKAGE, BROAD, OXFORD, SHARD, WINDOW, ARRAY,
  VERSION, POPULATION, POPULATION_TABLE, POPULATION_COLUMN, BED, THREADS
};

// The flag pointers are null, so getopt_long returns the last column as the option's code; --out
// thus gives the same 'o' as -o. The row of zeros ends the table and must stay last.
const option LONG_OPTIONS[] = {
    {"out", required_argument, nullptr, 'o'},
    {"region", required_argument, nullptr, 'r'},
    {"samples", required_argument, nullptr, 's'},
    {"snps", required_argument, nullptr, SNPS},
    {"fam", required_argument, nullptr, FAM},
    {"trios", required_argument, nullptr, TRIOS},
    {"targets", required_argument, nullptr, TARGETS},
    {"predictors", required_argument, nullptr, PREDICTORS},
    {"linkage", no_argument, nullptr, LINKAGE},
    {"broad", no_argument, nullptr, BROAD},
    {"oxford", no_argument, nullptr, OXFORD},
    {"shard", required_argument, nullptr, SHARD},
    {"window", required_argument, nullptr, WINDOW},
    {"array", required_argument, nullptr, ARRAY},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, VERSION},
    {"population", required_argument, nullptr, POPULATION},
    {"population-table", required_argument, nullptr, POPULATION_TABLE},
    {"population-column", required_argument, nullptr, POPULATION_COLUMN},
    {"bed", no_argument, nullptr, BED},
    {"threads", required_argument, nullptr, THREADS},
    {nullptr, 0, nullptr, 0},
};

// A window as the pairwise parameter file holds it: a finite number of 0 or
// more, the whole argument. Positions are whole numbers, so only its whole
// part can reach a SNP.
bool ParseWindow(const std::string& text, std::int64_t& windowBp) {
  const char* start = text.c_str();
  char* end = nullptr;
  const double value = std::strtod(start, &end);
  while (end != start && std::isspace(static_cast<unsigned char>(*end))) ++end;
  // strtod leaves `end` at `start` when it finds no number. Trailing white space has been stepped
  // over, so anything left, as in "500kb", refuses the text, while "1e5" passes. The limit of 1e15
  // keeps the cast below within 64 bits.
  if (end == start || *end != '\0' || !std::isfinite(value) || value < 0 || value > 1e15)
    return false;
  windowBp = static_cast<std::int64_t>(std::floor(value));
  return true;
}

}  // namespace

// The name becomes a part of output file names, as in PREFIX.POP.ref.ped, so a '/' or a space must
// not get through.
bool IsPanelName(const std::string& name) {
  if (name.empty() || name.size() > 64 || name[0] == '.' || name[0] == '-') return false;
  for (char c : name)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-' && c != '.')
      return false;
  return true;
}

namespace {

// NAME=FILE when the text before the first '=' is a panel name; else the
// name stays empty and the whole text is the file.
NamedFile SplitNamedFile(const std::string& text) {
  // Only the first '=' counts: "EUR=a=b.txt" gives the name EUR and the file "a=b.txt". In
  // "lists/x=1.txt" the part before it holds a '/', so the whole text stays a path.
  const std::size_t equals = text.find('=');
  if (equals != std::string::npos && IsPanelName(text.substr(0, equals)))
    return {text.substr(0, equals), text.substr(equals + 1)};
  return {"", text};
}

const char NAME_RULE[] =
    " (names are letters, digits, '_', '-' and '.', not starting with '.' or '-')";

// The rules of populations and named arrays.
std::string PanelsError(ConvertOptions& options) {
  std::vector<std::string> seen;
  for (const NamedFile& population : options.populations) {
    // An empty name means that SplitNamedFile found no usable one, so `path` still holds the whole
    // argument and the message can quote it.
    if (population.name.empty())
      return "invalid --population " + population.path + ": expected NAME=SAMPLES_FILE" +
             NAME_RULE;
    if (population.path.empty()) return "--population " + population.name + "= names no file";
    for (const std::string& name : seen)
      if (name == population.name) return "population " + name + " is given twice";
    seen.push_back(population.name);
  }
  if (!options.populations.empty() && !options.populationTable.empty())
    return "--population and --population-table cannot be combined: give the populations one way";
  // True when exactly one of the two is given; the inner choice then names the missing partner.
  if (options.populationTable.empty() != options.populationColumn.empty())
    return options.populationTable.empty() ? "--population-column needs --population-table FILE"
                                           : "--population-table needs --population-column COL "
                                             "(a header name or a 1-based number)";
  const bool populations = !options.populations.empty() || !options.populationTable.empty();
  if (populations && !options.sampleList.empty())
    return "--samples and populations cannot be combined: list each population's samples";
  if (options.arrays.size() > 64) return "at most 64 arrays in one conversion";
  // Arrays are checked for duplicates among themselves only: a population and an array may share a
  // name, since they stand at different places in the file names.
  seen.clear();
  bool named = false;
  for (const NamedFile& array : options.arrays) {
    if (array.name.empty() && options.arrays.size() > 1)
      return "invalid --array " + array.path + ": with several arrays each is NAME=SITES" +
             NAME_RULE;
    if (array.name.empty()) continue;
    named = true;
    // The reference panel is written under "ref", so an array of that name would claim the same
    // files.
    if (array.name == "ref") return "array name ref is the reference panel's: choose another";
    if (array.path.empty()) return "--array " + array.name + "= names no file";
    for (const std::string& name : seen)
      if (name == array.name) return "array " + name + " is given twice";
    seen.push_back(array.name);
  }
  // A nameless array without --shard passes here and is refused by ShardError.
  if ((populations || named) && options.shard.empty())
    return std::string(populations ? "populations" : "named arrays") + " need --shard";
  // This is why `options` is not const: a lone array, named or not, is also stored in arraySites.
  // With several arrays that field is left as it was.
  if (options.arrays.size() == 1) options.arraySites = options.arrays.front().path;
  return "";
}

// At most four digits keep atoi from overflowing, and the digit test refuses signs and spaces.
// `threads` is written before the range test, so "0" or "2000" changes it although the result is
// false; the caller must not use it then.
bool ParseThreads(const std::string& text, int& threads) {
  if (text.empty() || text.size() > 4) return false;
  for (char c : text)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  threads = std::atoi(text.c_str());
  return threads >= 1 && threads <= 1024;
}

// The rules of --shard: it writes the linkage panels of one or more pairs.
std::string ShardError(ConvertOptions& options, bool windowGiven) {
  if (options.shard.empty()) {
    if (!options.arrays.empty()) return "--array needs --shard";
    if (windowGiven) return "--window needs --shard";
    return "";
  }
  if (!ParseShard(options.shard, options.shardRange))
    return "invalid shard " + options.shard +
           " (expected CHR or CHR:FROM-TO, 1-based, FROM < TO, TO not included)";
  if (options.arrays.empty()) return "--shard needs --array SITES (the array's sites)";
  // The flag is tested and not windowBp, since 0 is a valid window.
  if (!windowGiven) return "--shard needs --window W (the pairwise run's window)";
  if (!options.region.empty()) return "--shard and --region cannot be combined";
  // This relies on both flags holding only what was typed. If the default of all three panels were
  // set before this call, a plain --shard run would be refused.
  if (options.writeBroad || options.writeOxford)
    return "--shard writes linkage panels only: leave out --broad and --oxford";
  if (!options.targetList.empty() || !options.predictorList.empty())
    return "--targets and --predictors are for the Broad panel, which --shard does not write";
  return "";
}

}  // namespace

// One nameless array still counts as the single pair of reference and test panel, so it alone
// gives false.
bool ConvertOptions::ManyPanels() const {
  if (!populations.empty() || !populationTable.empty()) return true;
  for (const NamedFile& array : arrays)
    if (!array.name.empty()) return true;
  return false;
}

std::string ConvertUsage() { return USAGE; }

std::string ConvertVersion() { return std::string("tagreach-convert ") + TAGREACH_VERSION + "\n"; }

// An empty `error` in the result means success. When it is set, the options may be only partly
// filled.
ParsedCommandLine ParseConvertArgs(int argc, char** argv) {
  ParsedCommandLine parsed;
  ConvertOptions& options = parsed.options;
  std::string window;
  bool windowGiven = false;
  // getopt keeps its state in globals: optind = 1 starts the scan afresh on a repeated call, and
  // opterr = 0 stops it from printing messages of its own, since errors go back in `parsed.error`.
  opterr = 0;
  optind = 1;
  int code;
  // The leading ':' makes a missing argument come back as ':' instead of '?', so the two errors
  // get separate messages.
  while ((code = getopt_long(argc, argv, ":o:r:s:h", LONG_OPTIONS, nullptr)) != -1) {
    switch (code) {
      // An option with a value overwrites its earlier value when repeated; --array and
      // --population append instead.
      case 'o': options.outPrefix = optarg; break;
      case 'r': options.region = optarg; break;
      case 's': options.sampleList = optarg; break;
      case SNPS: options.snpList = optarg; break;
      case FAM: options.famFile = optarg; break;
      case TRIOS: options.trioList = optarg; break;
      case TARGETS: options.targetList = optarg; break;
      case PREDICTORS: options.predictorList = optarg; break;
      case LINKAGE: options.writeLinkage = true; break;
      case BROAD: options.writeBroad = true; break;
      case OXFORD: options.writeOxford = true; break;
      case SHARD: options.shard = optarg; break;
      // Only the text and the flag are kept here. The number is parsed after the loop, so of two
      // windows just the last is checked.
      case WINDOW:
        window = optarg;
        windowGiven = true;
        break;
      case ARRAY: options.arrays.push_back(SplitNamedFile(optarg)); break;
      case POPULATION: options.populations.push_back(SplitNamedFile(optarg)); break;
      case POPULATION_TABLE: options.populationTable = optarg; break;
      case POPULATION_COLUMN: options.populationColumn = optarg; break;
      case BED: options.writeBed = true; break;
      case THREADS:
        // A bad count ends the scan at once, so "--threads 0 --help" reports the error and not the
        // help.
        if (!ParseThreads(optarg, options.threads)) {
          parsed.error = std::string("invalid thread count ") + optarg + " (expected 1 to 1024)";
          return parsed;
        }
        break;
      case 'h': options.help = true; break;
      case VERSION: options.version = true; break;
      case ':':
        parsed.error = std::string("option ") + argv[optind - 1] + " needs an argument";
        return parsed;
      default:
        parsed.error = std::string("unknown option ") + argv[optind - 1];
        return parsed;
    }
  }
  // This must come before the checks below, because --help alone has neither an input nor a
  // prefix.
  if (options.help || options.version) return parsed;
  // By default getopt_long moves the operands behind the options, so the input may stand anywhere
  // on the command line and argv from optind on holds operands only.
  if (optind == argc) {
    parsed.error = "no input file: name a VCF or BCF file";
    return parsed;
  }
  if (argc - optind > 1) {
    parsed.error = std::string("one input file only, found also ") + argv[optind + 1];
    return parsed;
  }
  options.input = argv[optind];
  if (options.outPrefix.empty()) {
    parsed.error = "no output prefix: give --out PREFIX";
    return parsed;
  }
  if (!options.region.empty() && !ParseRegion(options.region, options.regionRange)) {
    parsed.error = "invalid region " + options.region + " (expected CHR, CHR:FROM or CHR:FROM-TO)";
    return parsed;
  }
  if (windowGiven && !ParseWindow(window, options.windowBp)) {
    parsed.error = "invalid window " + window + " (expected a number of base pairs, 0 or more)";
    return parsed;
  }
  // Runs before ShardError, so that a named array without --shard gets the message about named
  // arrays and not the general one about --array.
  parsed.error = PanelsError(options);
  if (!parsed.error.empty()) return parsed;
  parsed.error = ShardError(options, windowGiven);
  if (!parsed.error.empty()) return parsed;
  if (!options.famFile.empty() && !options.trioList.empty()) {
    parsed.error = "--fam and --trios cannot be combined: give the pedigree one way";
    return parsed;
  }
  // A shard run writes the linkage panels without being asked. Otherwise, naming no panel selects
  // all three; --bed sets only the format, so --bed alone still selects all three.
  if (!options.shard.empty())
    options.writeLinkage = true;
  else if (!options.writeLinkage && !options.writeBroad && !options.writeOxford)
    options.writeLinkage = options.writeBroad = options.writeOxford = true;
  return parsed;
}

}  // namespace tagconvert
