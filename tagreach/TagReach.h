// Run control of tagreach: the command line, the three run drivers with
// their parameter files and reports, and the multi-marker estimators.
#pragma once

#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "SnpData/RunSupport.h"
#include "tagreach/multimarker/MultiMarker.h"

typedef std::vector<std::pair<std::string, std::string> > PanelFilePairs;

class CParFileText;

// The whole program: mode selection and runs; catches every failure, writes
// its message to standard error and returns the exit status.
int RunTagreach(int argc, char** argv);

// Command line.
int process_args(int argc, char** argv, orvsnp::opt* out);
void usage(char** argv);
// The mode test on a parameter file's shared reading.
int multi_marker_mode(CParFileText& text);

// Writes the help text for --help or -help, or the version and kernels for
// --version, when argument is one of them and names no file; true then.
bool WriteHelpOrVersion(const char* argument);
// The kernels this run uses, one "name: kernel" item per dispatch, separated
// by commas (for --version).
std::string KernelNames();
// The lines added after a missing file option's message (missingOption as
// the message names it) and, for a bare command (argc 1), the pointer to
// --help; on standard error.
void WriteMissingOptionHint(const std::string& missingOption, int argc);
// The number of a numeric option: strtod's reading, taking the whole text
// (blanks around it allowed) and finite; false otherwise.
bool ParseNumberArgument(const char* text, double& value);

// The two-panel reports: PREFIX_maxr2.txt and PREFIX_maxr2_ecdf.txt, PREFIX
// being -out or kesh_chr10.
std::string TwoPanelPairTableName(const orvsnp::opt& options);
std::string TwoPanelDistributionName(const orvsnp::opt& options);
// Every report of a pairwise run in the order the run writes them: the pairs'
// full tables (with AllPairRsq), then per pair its list and distribution,
// then the total distribution.
std::vector<std::string> PairwiseReportNames(const std::vector<std::string>& vname,
                                             const orvsnp::opt2& options);

// Checks made at the start of each run, before any panel is read: every
// input readable (looked at, never opened, so that a FIFO stays unread) and
// every report folder writable. The first problem fails naming the file and
// the system's reason.
void CheckTwoPanelRunFiles(const orvsnp::opt& options);
void CheckPairwiseRunFiles(const PanelFilePairs& vped, const PanelFilePairs& vinfo,
                           const std::vector<std::string>& vname, const orvsnp::opt2& options);
void CheckMultiMarkerRunFiles(const orvsnp::Hopt& options);

// The sample key of every genotype position, in record order; nullptr where
// a record repeats an earlier record's key (the map keeps the first one).
std::vector<const orvsnp::SampleKey*> KeysByPosition(const orvsnp::CSnpPanel& panel);

// Fails before a comparison when its two panels do not hold the same samples
// (family and individual ID) in the same order, naming both .ped files and
// the first sample record that differs, or both sample counts.
void RequireSameSamples(const orvsnp::CSnpPanel& panel1, const std::string& ped1,
                        const orvsnp::CSnpPanel& panel2, const std::string& ped2);

// Two-panel run: reads both panels, compares every pair within the window
// and writes the pair table and the r2 distribution.
void TwoPanelRun(const orvsnp::opt& options);

// The bin of an r2 in a distribution table (SnpData/output/DistributionBins.h).
using orvsnp::HighestBinBelow;
using orvsnp::HighestBinBelowPlain;

// Pairwise batch run.
bool ReadParFile(const char* path, PanelFilePairs& vped, PanelFilePairs& vinfo,
                 std::vector<std::string>& vname, orvsnp::opt2& options);
// The same on a file's shared reading; on false, problem names the file, the
// line and what was wrong.
bool ReadParFile(CParFileText& text, PanelFilePairs& vped, PanelFilePairs& vinfo,
                 std::vector<std::string>& vname, orvsnp::opt2& options, std::string& problem);
void BatchProcess(PanelFilePairs vped, PanelFilePairs vinfo,
                  std::vector<std::string> vname, orvsnp::opt2& options,
                  const int& nBins);
void ProcessResults(std::vector<std::vector<orvsnp::CSnpPair> > results,
                    std::vector<std::string> vname, std::string ResultFileBase,
                    std::string ECDFFileBase, int nBins);
using orvsnp::PrintECDF;
// `tagreach --counts PARFILE` asks the pairwise run of this process to also
// write its counts file (SnpData/output/CountsFile.h).
void RequestCountsFile();
bool CountsFileRequested();

// Multi-marker run.
bool ReadParFile(const char* path, orvsnp::Hopt& options);
bool ReadParFile(CParFileText& text, orvsnp::Hopt& options, std::string& problem);
void BatchProcess(orvsnp::Hopt& options, const int& nBins);
