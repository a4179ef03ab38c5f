// The entry point: mode selection, the options of the two-panel run, the
// usage text and command-line errors.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <iostream>
#include <memory>
#include <new>
#include <string>

#include "SnpData/SnpData.h"
#include "tagreach/ParFileScanner.h"

#include "tagreach/TagReach.h"

namespace {

const char* const INVALID_PAR_FILE = "Invalid par file!!";
const char* const OUT_OF_MEMORY = "out of memory";
const char* const STANDARD_OUTPUT_FAILED = "Can not write standard output";

// Option names in the order they are matched, and the message written when
// the argument of an option is missing.
enum class OptionKind { Help, PedFile1, PedFile2, Info1, Info2, Window, Maf1, Maf2, SkipSelf, FreePass, Verbose, Out };

struct OptionSpec {
  const char* name;
  OptionKind kind;
  const char* missingArgument;  // nullptr for flags
};

const OptionSpec OPTIONS[] = {
    {"h", OptionKind::Help, nullptr},
    {"help", OptionKind::Help, nullptr},
    {"pedFile1", OptionKind::PedFile1, "must provide a filename with -pedFile1 option\n"},
    {"pedFile2", OptionKind::PedFile2, "must provide a filename with -pedFile2 option\n"},
    {"info1", OptionKind::Info1, "must provide a filename with -info1 option\n"},
    {"info2", OptionKind::Info2, "must provide a filename with -info2 option\n"},
    {"window", OptionKind::Window, "must provide a filename with -window option\n"},
    {"maf1", OptionKind::Maf1, "must provide a filename with -maf1 option\n"},
    {"maf2", OptionKind::Maf2, "must provide a filename with -maf2 option\n"},
    {"skipSelf", OptionKind::SkipSelf, nullptr},
    {"freePass", OptionKind::FreePass, nullptr},
    {"v", OptionKind::Verbose, nullptr},
    {"out", OptionKind::Out, "must provide a prefix with -out option\n"},
};

// A number must take its whole argument and be finite; otherwise the
// message names the option and the text, and the result is false.
bool StoreNumber(const char* name, const char* argument, double& field) {
  if (ParseNumberArgument(argument, field)) return true;
  std::cerr << "-" << name << " takes a finite number, not \"" << argument << "\"\n";
  return false;
}

bool StoreOption(const OptionSpec& option, const char* argument, orvsnp::opt* out) {
  switch (option.kind) {
    case OptionKind::Help: out->help = 1; break;
    case OptionKind::PedFile1: out->pedFile1 = argument; break;
    case OptionKind::PedFile2: out->pedFile2 = argument; break;
    case OptionKind::Info1: out->info1 = argument; break;
    case OptionKind::Info2: out->info2 = argument; break;
    case OptionKind::Window: return StoreNumber(option.name, argument, out->window);
    case OptionKind::Maf1: return StoreNumber(option.name, argument, out->maf1);
    case OptionKind::Maf2: return StoreNumber(option.name, argument, out->maf2);
    case OptionKind::SkipSelf: out->skipSelf = true; break;
    case OptionKind::FreePass: out->freePass = true; break;
    case OptionKind::Verbose: out->verbose = true; break;
    case OptionKind::Out:
      if (argument[0] == '\0') {
        std::cerr << "-out takes a prefix for the report names, not an empty word\n";
        return false;
      }
      out->out = argument;
      break;
  }
  return true;
}

// The rejection "Invalid par file!!" on standard output, then what was wrong on
// standard error.
int RejectParFile(const std::string& problem) {
  std::cout << INVALID_PAR_FILE << std::endl;
  std::cerr << problem << "\n";
  return 1;
}

// The spelling on the command line: `tagreach --counts PARFILE`.
const char* const COUNTS_OPTION = "--counts";

// Runs the parameter file's mode. With writeCounts (tagreach --counts
// PARFILE) the file must be a readable pairwise parameter file, checked
// before anything is written, and the pairwise run also writes its counts.
int RunParFile(const char* parFile, bool writeCounts) {
  // The file is opened and its mode tested once: before anything is written
  // for --counts, after the "Reading par file" line otherwise.
  std::unique_ptr<CParFileText> parText;
  bool multiMarker = false;
  const auto openAndTestMode = [&]() {
    parText.reset(new CParFileText(parFile));
    multiMarker = multi_marker_mode(*parText);
  };
  if (writeCounts) {
    if (!std::ifstream(parFile))
      throw orvsnp::CFailure(std::string(COUNTS_OPTION) + ": cannot read the parameter file " + parFile);
    openAndTestMode();
    if (multiMarker)
      throw orvsnp::CFailure(std::string(COUNTS_OPTION) + ": " + parFile +
                             " is not a pairwise parameter file (its second line must begin "
                             "\"maf1=\"); only the pairwise run writes counts");
    RequestCountsFile();
    orvsnp::NoteRunInput(parFile);
  }
  if (WriteHelpOrVersion(parFile)) return 0;
  std::cout << "Reading par file from " << parFile << std::endl;
  if (!parText) openAndTestMode();
  std::string problem;
  if (!multiMarker) {
    std::cout << "Program now runs in single marker mode." << std::endl;
    std::cout << "Reading par file ... " << std::endl;
    PanelFilePairs vped, vinfo;
    std::vector<std::string> vname;
    orvsnp::opt2 options;
    if (!ReadParFile(*parText, vped, vinfo, vname, options, problem)) return RejectParFile(problem);
    parText->Close();
    BatchProcess(vped, vinfo, vname, options, 100);
    return 0;
  }
  std::cout << "Program now runs in multiple marker mode." << std::endl;
  orvsnp::Hopt options;
  if (!ReadParFile(*parText, options, problem)) return RejectParFile(problem);
  parText->Close();
  BatchProcess(options, 100);
  return 0;
}

// Runs the mode the arguments choose and returns the exit status.
int RunMode(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], COUNTS_OPTION) == 0) return RunParFile(argv[2], true);
  if (argc == 2) return RunParFile(argv[1], false);

  std::cout << "Program now runs in single marker mode." << std::endl;
  orvsnp::opt options;
  if (process_args(argc, argv, &options) == 1) {
    std::cerr << argv[0] << ": problem processing command-line args\n";
    return 1;
  }
  if (options.help != 0) {
    usage(argv);
    return 0;
  }
  TwoPanelRun(options);
  return 0;
}

void WriteFailure(const char* text) {
  std::cout.flush();
  std::cerr << text;
  const size_t length = std::strlen(text);
  if (length == 0 || text[length - 1] != '\n') std::cerr << '\n';
  std::cerr.flush();
}

}  // namespace

int process_args(int argc, char** argv, orvsnp::opt* out) {
  *out = orvsnp::opt();
  for (int i = 1; i < argc; ++i) {
    const char* argument = argv[i];
    if (argument[0] != '-') continue;
    const OptionSpec* match = nullptr;
    for (const OptionSpec& option : OPTIONS) {
      if (std::strcmp(argument + 1, option.name) == 0) {
        match = &option;
        break;
      }
    }
    if (match == nullptr) {
      std::cerr << "ERROR: " << argv[0] << ": unrecognized option: " << argument << "\n";
      return 1;
    }
    const char* value = nullptr;
    if (match->missingArgument != nullptr) {
      if (i + 1 >= argc) {
        std::cerr << match->missingArgument;
        return 1;
      }
      value = argv[++i];
    }
    if (!StoreOption(*match, value, out)) return 1;
  }

  const struct {
    const std::string& field;
    const char* message;
    const char* option;  // as the message names it
  } required[] = {
      {out->pedFile1, "Must specify .ped file with -pedFile1 option\n", "-pedFile1"},
      {out->pedFile2, "Must specify .ped file with -pedFile2 option\n", "-pedFile2"},
      {out->info1, "Must specify .ped file with -infoFile1 option\n", "-infoFile1"},
      {out->info2, "Must specify .ped file with -infoFile2 option\n", "-infoFile2"},
  };
  for (const auto& check : required) {
    if (check.field.empty()) {
      std::cerr << check.message;
      WriteMissingOptionHint(check.option, argc);
      throw orvsnp::CExitRequest{1};
    }
  }
  return 0;
}

void usage(char** argv) {
  std::cout << "\n"
            << argv[0]
            << "\n  Analyzes the extent to which a panel of SNP markers covers a reference set.\n"
            << "USAGE:\n  [options]\n"
            << "OPTIONS:\n"
            << "  -h                  Print usage information\n"
            << "  -pedFile1 <file>    Specify .ped (linkage format) file for panel 1.\n"
            << "  -info1 <file>       Specify .info (linkage format) file for panel 1.\n"
            << "  -pedFile2 <file>    Specify .ped (linkage format) file for panel 2.\n"
            << "  -info2 <file>       Specify .info (linkage format) file for panel 2.\n"
            << "  -window <win>       Analyze SNPs within a distance <win> of each other.\n"
            << "  -maf1 <maf1>       Filter out SNPs with maf < maf1 in panel 1 (default is 0).\n"
            << "  -maf2 <maf2>       Filter out SNPs with maf < maf2 in panel 2 (default is 0).\n"
            << "\n";
}

int multi_marker_mode(CParFileText& text) {
  // A file that cannot be read or has no line leaves the buffer empty, so
  // the multi-marker path is taken and its reader rejects the file. A one-line
  // file keeps that line, as a failed fgets leaves the buffer unchanged.
  char buffer[CParFileText::PAR_LINE_BYTES];
  std::memset(buffer, 0, sizeof buffer);
  CParFileText::Place place;
  if (text.Line(0, buffer, place)) (void)text.Line(1, buffer, place);
  return buffer[3] != '1';
}

namespace {

// Fills closed standard descriptors with /dev/null, so that no file the run
// opens becomes one of them (and standard output lands in a report). False
// when standard output itself was closed.
bool StandardOutputOpen() {
  bool outputOpen = true;
  for (int descriptor = 0; descriptor <= 2; ++descriptor) {
    if (fcntl(descriptor, F_GETFD) != -1) continue;
    if (descriptor == 1) outputOpen = false;
    const int filler = open("/dev/null", descriptor == 0 ? O_RDONLY : O_WRONLY);
    if (filler >= 0 && filler != descriptor) {
      dup2(filler, descriptor);
      close(filler);
    }
  }
  return outputOpen;
}

}  // namespace

int RunTagreach(int argc, char** argv) {
  if (!StandardOutputOpen()) {
    WriteFailure(STANDARD_OUTPUT_FAILED);
    return 1;
  }
  orvsnp::InstallReportCleanup();
  if (argc == 2) orvsnp::NoteRunInput(argv[1]);
  int status = 1;
  try {
    // A TAGREACH_KERNELS that names no kernel level fails before anything runs.
    orvsnp::ChosenKernelLevel();
    status = RunMode(argc, argv);
  } catch (const orvsnp::CExitRequest& request) {
    std::cout.flush();
    status = request.status;
  } catch (const std::bad_alloc&) {
    orvsnp::DiscardPendingReports();
    const std::string activity = orvsnp::FailedActivity();
    WriteFailure(activity.empty() ? OUT_OF_MEMORY : (std::string(OUT_OF_MEMORY) + " while " + activity).c_str());
    return 1;
  } catch (const std::exception& failure) {
    orvsnp::DiscardPendingReports();
    WriteFailure(failure.what());
    return 1;
  } catch (...) {
    orvsnp::DiscardPendingReports();
    WriteFailure("unexpected failure");
    return 1;
  }
  orvsnp::DiscardPendingReports();
  if (!orvsnp::StandardOutputWritten()) {
    WriteFailure(STANDARD_OUTPUT_FAILED);
    return 1;
  }
  return status;
}
