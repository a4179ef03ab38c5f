// Reports are written whole or not at all.
//
// A report is written into a temporary file beside it (same directory, so
// the same file system), ".NAME.tagreach-part", and renamed over NAME only
// when it is complete and closed without error. Until then an earlier NAME
// stays exactly as it was. The temporary files of a run are kept in a
// process-wide list: a failure removes them (DiscardPendingReports, and the
// destructor of a report never committed), and so does SIGINT, SIGTERM,
// SIGHUP or SIGPIPE, whose handler then re-raises the signal with its
// default action, so that the run ends with the status the signal usually
// gives.
//
// The temporary file of a report is also its lock: it is held with flock
// from the moment the report is claimed until it is renamed or removed, and
// a second run that claims the same report in the same directory fails at
// once. Runs claim all their reports before they read anything
// (ClaimReports), so two runs never interleave the reports of one set; a
// report whose temporary file cannot be created (a missing directory) is
// left to fail when it is written, as it always did.
//
// A report path that exists and is not a regular file (a device such as
// /dev/null, a FIFO) is written in place: nothing can be renamed over it
// (the runs refuse a directory there before they read anything). So is a
// writable report in a directory where no new file can be made. A symbolic
// link is followed: the file it names is replaced and the link stays.
#pragma once

#include <string>
#include <vector>

#include "SnpData/cpu/CleanupSignals.h"

namespace orvsnp {

// Installs the handlers of SIGINT, SIGTERM, SIGHUP and SIGPIPE that remove the
// temporary reports (a signal that is ignored stays ignored) and ignores
// SIGXFSZ, so that a file-size limit gives a write error naming the report.
void InstallReportCleanup();

// Notes a file the run reads before its driver starts (a parameter file),
// which no report may replace.
void NoteRunInput(const std::string& path);

// Claims reports for this run, before anything is read. Fails when a report
// is one of inputs or of the noted inputs (the same path, or the same file
// by device and inode), naming both, and when another run holds one of them.
// Each input and report is looked at once, so that a run of many thousand
// reports starts at once.
void ClaimReports(const std::vector<std::string>& reports, const std::vector<std::string>& inputs);

// Removes the temporary file of every report not yet committed and releases
// its claim; what a failed run does before it ends.
void DiscardPendingReports();

// The message of a report that another run is writing.
std::string ReportBusyMessage(const std::string& path);
// The message of a report that would replace an input.
std::string ReportIsInputMessage(const std::string& report, const std::string& input);

// Holds back the commits of reports while it lives: a report committed
// meanwhile is finished (its text whole in its temporary file, its claim
// kept) but waits for CommitWaiting, which puts the waiting reports in place
// together, in the order they were finished. A signal removes them as it
// removes every temporary file, so that a run killed before CommitWaiting
// leaves those reports as they were. A waiting report that is opened again
// (a name used twice) waits no longer until it is committed again.
// Destroyed, it discards the reports still waiting. One at a time.
//
//   orvsnp::CHeldCommits tables;
//   try { ... reports committed here wait ... } catch (...) { tables.CommitWaiting(); throw; }
//   tables.Release();        // commits from now on take place at once
//   ...
//   tables.CommitWaiting();
class CHeldCommits {
 public:
  CHeldCommits();
  ~CHeldCommits();
  CHeldCommits(const CHeldCommits&) = delete;
  CHeldCommits& operator=(const CHeldCommits&) = delete;

  // Reports committed from now on take their places at once; those waiting
  // go on waiting.
  void Release();
  // Puts the waiting reports in place, with the cleanup signals held; fails
  // with ReportFailureMessage of the first that cannot be.
  void CommitWaiting();
};

// One report while it is written. WritePath() is the file to write into;
// Commit() puts it in the report's place. Destroyed uncommitted, it removes
// what was written.
class CPendingReport {
 public:
  // Takes the report's claim (claiming it first when ClaimReports did not).
  // Fails with ReportFailureMessage(path) when the temporary file cannot be
  // created, with ReportBusyMessage when another run holds it.
  explicit CPendingReport(const std::string& path);
  ~CPendingReport();
  CPendingReport(const CPendingReport&) = delete;
  CPendingReport& operator=(const CPendingReport&) = delete;

  const std::string& WritePath() const { return writePath_; }
  // Renames the written file over the report (or, within a CHeldCommits,
  // leaves it waiting); the caller has closed it without error. Fails with
  // ReportFailureMessage(path).
  void Commit();

 private:
  std::string path_;
  int fifoReader_ = -1;  // a FIFO written in place: the end that found its reader
  std::string writePath_;
  bool inPlace_ = false;
  bool done_ = false;
};

// Test hook: a run whose environment names a report's file name in
// TAGREACH_TEST_STOP_BEFORE stops itself (SIGSTOP) just before that report is
// committed (within a CHeldCommits, when it is finished and starts to wait),
// so that tests can signal it at a known point (not while the cleanup
// signals are held).
void StopBeforeCommitForTests(const std::string& path);

}  // namespace orvsnp
