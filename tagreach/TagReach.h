// Run control of tagreach: the command line, the three run drivers with
// their parameter files and reports, and the multi-marker estimators.
#pragma once

#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "SnpData/SnpData.h"

typedef std::vector<std::pair<std::string, std::string> > PanelFilePairs;

// The whole program: mode selection and runs; catches every failure, writes
// its message to standard error and returns the exit status.
int RunTagreach(int argc, char** argv);

// Command line.
int process_args(int argc, char** argv, orvsnp::opt* out);
void usage(char** argv);
int multi_marker_mode(const char* path);

// Two-panel run: reads both panels, compares every pair within the window
// and writes the pair table and the r2 distribution.
void TwoPanelRun(const orvsnp::opt& options);

// The highest bin of a distribution table (entries holding their bins'
// lower edges, ascending) whose edge lies strictly below rsq, or -1 when
// there is none. The plain form scans the bins from the last; the other
// starts from rsq times the number of bins, with the same result.
int HighestBinBelow(const orvsnp::vPairDouble& table, double rsq);
int HighestBinBelowPlain(const orvsnp::vPairDouble& table, double rsq);

// Pairwise batch run.
bool ReadParFile(const char* path, PanelFilePairs& vped, PanelFilePairs& vinfo,
                 std::vector<std::string>& vname, orvsnp::opt2& options);
void BatchProcess(PanelFilePairs vped, PanelFilePairs vinfo,
                  std::vector<std::string> vname, orvsnp::opt2& options,
                  const int& nBins);
void ProcessResults(std::vector<std::vector<orvsnp::CSnpPair> > results,
                    std::vector<std::string> vname, std::string ResultFileBase,
                    std::string ECDFFileBase, int nBins);
void PrintECDF(const orvsnp::vPairDouble& table, std::ofstream& file,
               const int& n);

// Multi-marker run.
bool ReadParFile(const char* path, orvsnp::Hopt& options);
void BatchProcess(orvsnp::Hopt& options, const int& nBins);
double CalculateRS(const orvsnp::HaplotypeData& a, const orvsnp::HaplotypeData& b);
double TwoMarkerRsq(const orvsnp::HaplotypeData& target,
                    const orvsnp::HaplotypeData& m1,
                    const orvsnp::HaplotypeData& m2);
double ThreeMarkerRsq(const orvsnp::HaplotypeData& target,
                      const orvsnp::HaplotypeData& m1,
                      const orvsnp::HaplotypeData& m2,
                      const orvsnp::HaplotypeData& m3);
void ProcessPanels(orvsnp::CSnpPanel& panel, const orvsnp::Hopt& options);
