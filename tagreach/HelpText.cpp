// --help and --version of tagreach, and the hints added after the command
// line's own messages.
#include <sys/stat.h>

#include <cstring>
#include <iostream>
#include <string>

#include "SnpData/SnpData.h"
#include "tagreach/TagReach.h"
#include "tagreach/multimarker/PredictorScan.h"

namespace {

// Answers a lone help or version argument on standard output and adds follow-up hints to
// command-line errors on standard error. RunParFile offers its argument to WriteHelpOrVersion
// before treating it as a parameter file, and a true result ends the run with status 0.
// process_args calls WriteMissingOptionHint right after its own message for an empty required file
// option, just before it throws the exit request. The version text takes its kernel line from
// KernelNames.
const char* const HELP_TEXT =
    "tagreach: how well a panel of SNP markers covers a reference set (LD r2)\n"
    "\n"
    "Usage:\n"
    "  tagreach -pedFile1 FILE -info1 FILE -pedFile2 FILE -info2 FILE [options]\n"
    "                     two-panel run: every panel-1 SNP against every panel-2 SNP\n"
    "                     within the window; writes PREFIX_maxr2.txt and\n"
    "                     PREFIX_maxr2_ecdf.txt (PREFIX kesh_chr10 unless -out)\n"
    "  tagreach PARFILE   pairwise batch run (second line maf1=) or multi-marker\n"
    "                     run (second line maf=), as the parameter file says\n"
    "  tagreach --counts PARFILE\n"
    "                     the pairwise batch run, also writing the integer bin\n"
    "                     counts to ResultFileBase.counts.txt (for tagreach-pool)\n"
    "  tagreach --help | --version\n"
    "\n"
    "Two-panel options:\n"
    "  -pedFile1 FILE     .ped (linkage format) file of panel 1\n"
    "  -info1 FILE        .info file of panel 1 (SNP name and position per line)\n"
    "  -pedFile2 FILE     .ped file of panel 2 (same samples, same order as panel 1)\n"
    "  -info2 FILE        .info file of panel 2\n"
    "  -window NUM        compare SNPs within NUM position units [100000]\n"
    "  -maf1 NUM          drop panel-1 SNPs with minor-allele frequency < NUM [0]\n"
    "  -maf2 NUM          drop panel-2 SNPs with minor-allele frequency < NUM [0]\n"
    "  -skipSelf          leave out pairs of SNPs at the same position\n"
    "  -freePass          give pairs at the same position r2 = 1 without estimating\n"
    "  -v                 progress messages\n"
    "  -out PREFIX        report names PREFIX_maxr2.txt, PREFIX_maxr2_ecdf.txt\n"
    "  -h, -help          the short usage text (with the four file options)\n"
    "\n"
    "Pairwise parameter file, one item per line in this order:\n"
    "  window=NUM  maf1=NUM  maf2=NUM  verbose=0|1  skipself=0|1  freepass=0|1\n"
    "  AllPairRsq=0|1  ResultFileBase=PREFIX  ECDFFileBase=PREFIX  number=N\n"
    "  then N lines NAME, N lines REF.ped TEST.ped, N lines REF.info TEST.info\n"
    "  reports: ResultFileBase.NAME.lst.txt, ECDFFileBase.NAME.ecdf.txt,\n"
    "  ECDFFileBase.total.ecdf.txt, ResultFileBase.NAME.full.table.txt (AllPairRsq)\n"
    "\n"
    "Multi-marker parameter file, eleven lines in this order:\n"
    "  window=NUM  maf=NUM  verbose=0|1  OneMarker=0|1  TwoMarker=0|1\n"
    "  ThreeMarker=0|1  TwoPanelCoverage=0|1  format=Broad|Oxford\n"
    "  ResultFileBase=FILE  HAPLOTYPE-FILE  SNP-FILE\n"
    "\n"
    "In parameter files a key starts its line and is followed directly by '=';\n"
    "text after a blank following the value is ignored; no comment lines.\n";

// True for whatever path stat can reach, a directory included. stat follows symbolic links, so a
// link whose target is gone counts as absent.
bool IsFile(const char* path) {
  struct stat status;
  return ::stat(path, &status) == 0;
}

}  // namespace

// False means nothing was written and the caller goes on to read the argument as a parameter file.
// A lone -help is answered here with the long text, while -help among other options goes through
// process_args and ends in usage.
bool WriteHelpOrVersion(const char* argument) {
  const bool help = std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-help") == 0;
  const bool version = std::strcmp(argument, "--version") == 0;
  // An existing path wins over the option, so a parameter file that is really named --version
  // still runs.
  if ((!help && !version) || IsFile(argument)) return false;
  if (help)
    std::cout << HELP_TEXT;
  else
    std::cout << "tagreach " << TAGREACH_VERSION << "\n"
              << "kernels: " << KernelNames() << "\n";
  std::cout.flush();
  return true;
}

// The message just written spells the option -infoFile1 or -infoFile2, but OPTIONS matches info1
// and info2, so the hint gives the spelling that is accepted. The ped messages already use the
// accepted spelling and get no such line.
void WriteMissingOptionHint(const std::string& missingOption, int argc) {
  if (missingOption == "-infoFile1")
    std::cerr << "The .info file of panel 1 is given with -info1 <file>.\n";
  else if (missingOption == "-infoFile2")
    std::cerr << "The .info file of panel 2 is given with -info2 <file>.\n";
  // argc is 1 when tagreach is run with no arguments. The pedFile1 check then fails first, so this
  // is the only hint shown.
  if (argc == 1) std::cerr << "Run 'tagreach --help' for the run modes and options.\n";
}

// RunTagreach calls ChosenKernelLevel before any mode runs, so a bad TAGREACH_KERNELS setting ends
// even a --version run before this is reached.
std::string KernelNames() {
  return std::string("tallies: ") + orvsnp::TallyKernelName() + ", batch EM: " +
         orvsnp::BatchEmKernelName() + ", scan: " + ScanKernelName() +
         ", codes: " + orvsnp::fast::CodeScanKernelName() +
         ", alleles: " + orvsnp::AlleleCountKernelName();
}
