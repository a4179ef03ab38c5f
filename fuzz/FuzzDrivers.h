// Drivers that feed arbitrary bytes to the readers, the parameter files and
// the command line, shared by the libFuzzer targets (fuzz/*Fuzz.cpp) and by
// the replay of the corpora in the test suite (tests/unit/FuzzCorpusReplayTest.cpp).
//
// Each driver writes the bytes as files into a scratch directory of its
// process (the code under test reads files) and runs the real code on them.
// A failure with a message (orvsnp::CFailure, a CExitRequest, exit status 1)
// is a normal outcome. Anything else is a finding: another exception, a
// failure without a message, a status other than 0 or 1, a broken invariant of
// the result or a difference between the fast readers and their stream
// reference. A driver reports a finding by throwing CFuzzFinding; sanitizer
// reports end the process on their own.
//
// Inputs that hold several files are split at the separator line "~~~\n":
// the bytes before its first occurrence are file 1, those up to the next file
// 2, and so on; files the input does not reach are empty.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fuzzdrivers {

// A broken expectation of a driver, with what was expected.
struct CFuzzFinding {
  std::string what;
};

typedef void (*DriverFunction)(const std::uint8_t* data, std::size_t size);

// Linkage panel: file 1 the .ped, file 2 the .info. Checks the panel's
// invariants, that the fast reading gives the stream reading's panel, and runs
// the filter, trio phasing, the all-pairs search and the best-tag search on
// small panels, each search compared with its plain reference.
void DriveLinkageReader(const std::uint8_t* data, std::size_t size);

// Panel list: file 1 the list; files 2 to 5 are written as a.ped, a.info,
// b.ped and b.info, which the list may name.
void DrivePanelList(const std::uint8_t* data, std::size_t size);

// Broad panel: file 1 the haplotype file, file 2 the SNP file. Checks the
// records, the fast reading against the stream reading, and on small panels
// the packed predictor scan against the plain one.
void DriveBroadReader(const std::uint8_t* data, std::size_t size);

// Oxford panel: as the Broad driver.
void DriveOxfordReader(const std::uint8_t* data, std::size_t size);

// Pairwise parameter file: the whole input. A file that reads and names only
// plain files of the scratch directory (fixture panels are there) is run.
void DrivePairwiseParFile(const std::uint8_t* data, std::size_t size);

// Multi-marker parameter file: as the pairwise one, with fixture panels in
// both layouts.
void DriveMultiMarkerParFile(const std::uint8_t* data, std::size_t size);

// Command line: each line of the input is one argument word (argv[0] is
// "tagreach"; a last line feed ends the last word), run through RunTagreach in the scratch
// directory with its fixture panels and parameter files, standard output and standard error
// captured. Words that lead outside the scratch directory (a leading '/' or
// "..") make the input uninteresting and it is not run.
void DriveCommandLine(const std::uint8_t* data, std::size_t size);

struct FuzzTarget {
  const char* name;  // also the corpus directory fuzz/corpus/<name>
  DriverFunction drive;
};

// Runs one input through a driver for libFuzzer: a finding is written to
// standard error and aborts the process, so that libFuzzer keeps the input.
int RunFuzzInput(DriverFunction drive, const std::uint8_t* data, std::size_t size);

// Every target, in a fixed order.
const std::vector<FuzzTarget>& FuzzTargets();

}  // namespace fuzzdrivers
