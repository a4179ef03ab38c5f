#include "convert/ConvertOptions.h"

#include <getopt.h>

#include <cctype>

namespace tagconvert {

namespace {

const char USAGE[] =
    "Usage: tagreach-convert [options] --out PREFIX INPUT\n"
    "  Writes the biallelic SNPs of a VCF or BCF file (plain, bgzipped or BCF) as\n"
    "  tagreach panels:\n"
    "    PREFIX.ped, PREFIX.info                linkage panel (two-panel and pairwise runs)\n"
    "    PREFIX.broad.haps, PREFIX.broad.snps   phased panel, Broad layout (multi-marker run)\n"
    "    PREFIX.oxford.haps, PREFIX.oxford.snps phased panel, Oxford layout (multi-marker run)\n"
    "Options:\n"
    "  -o, --out PREFIX      start of every output file name (required)\n"
    "  -r, --region REGION   only records at CHR, CHR:FROM or CHR:FROM-TO (1-based,\n"
    "                        inclusive); with a .tbi or .csi index only that part is read\n"
    "  -s, --samples FILE    only these samples, in this order (names separated by white space)\n"
    "      --snps FILE       only the SNPs named in FILE (the ID, or CHR:POS where ID is '.')\n"
    "      --fam FILE        pedigree, sex and phenotype columns from a PLINK .fam file\n"
    "      --trios FILE      pedigree from lines \"child father mother\" (0: parent unknown)\n"
    "      --targets FILE    Broad SNP file: target flag 1 only for the SNPs named in FILE\n"
    "      --predictors FILE Broad SNP file: predictor flag 1 only for the SNPs named in FILE\n"
    "      --linkage         write the linkage panel\n"
    "      --broad           write the Broad panel\n"
    "      --oxford          write the Oxford panel\n"
    "                        (without any of these three: all three panels)\n"
    "  -h, --help            print this text\n"
    "Records that are not biallelic A/C/G/T SNPs are skipped and counted; the phased\n"
    "panels leave out SNPs with unphased heterozygous calls, the Oxford panel also\n"
    "SNPs with missing alleles. Exit status: 0 done, 1 error.\n";

enum LongOnly { SNPS = 1000, FAM, TRIOS, TARGETS, PREDICTORS, LINKAGE, BROAD, OXFORD };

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
    {"help", no_argument, nullptr, 'h'},
    {nullptr, 0, nullptr, 0},
};

bool AllDigits(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

// CHR, CHR:FROM, CHR:FROM- or CHR:FROM-TO with FROM <= TO; commas are refused
// since the reader would take them for a list of regions.
bool ValidRegion(const std::string& region) {
  if (region.empty() || region.find(',') != std::string::npos) return false;
  const std::size_t colon = region.rfind(':');
  if (colon == std::string::npos) return true;
  if (colon == 0) return false;
  const std::string range = region.substr(colon + 1);
  const std::size_t dash = range.find('-');
  const std::string from = range.substr(0, dash);
  if (!AllDigits(from) || from.size() > 12) return false;
  if (dash == std::string::npos) return true;
  const std::string to = range.substr(dash + 1);
  if (to.empty()) return true;
  if (!AllDigits(to) || to.size() > 12) return false;
  return std::stoll(from) <= std::stoll(to);
}

}  // namespace

std::string ConvertUsage() { return USAGE; }

ParsedCommandLine ParseConvertArgs(int argc, char** argv) {
  ParsedCommandLine parsed;
  ConvertOptions& options = parsed.options;
  opterr = 0;
  optind = 1;
  int code;
  while ((code = getopt_long(argc, argv, ":o:r:s:h", LONG_OPTIONS, nullptr)) != -1) {
    switch (code) {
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
      case 'h': options.help = true; break;
      case ':':
        parsed.error = std::string("option ") + argv[optind - 1] + " needs an argument";
        return parsed;
      default:
        parsed.error = std::string("unknown option ") + argv[optind - 1];
        return parsed;
    }
  }
  if (options.help) return parsed;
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
  if (!options.region.empty() && !ValidRegion(options.region)) {
    parsed.error = "invalid region " + options.region + " (expected CHR, CHR:FROM or CHR:FROM-TO)";
    return parsed;
  }
  if (!options.famFile.empty() && !options.trioList.empty()) {
    parsed.error = "--fam and --trios cannot be combined: give the pedigree one way";
    return parsed;
  }
  if (!options.writeLinkage && !options.writeBroad && !options.writeOxford)
    options.writeLinkage = options.writeBroad = options.writeOxford = true;
  return parsed;
}

}  // namespace tagconvert
