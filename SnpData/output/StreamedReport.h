// A report written in pieces as they are made: the text goes straight into
// the report's temporary file (PendingReports.h), which takes the report's
// place on Commit, so that the records need not all stay in memory and a
// failed run leaves the report of an earlier run as it was. For tables too
// long to hold; CReportFile and CReportWriter (ReportFile.h) serve the rest.
//
//   orvsnp::CStreamedReport table(path);
//   while (...) table.Add(block);   // large blocks of whole lines
//   table.Finish();                 // closes; fails if the close fails
//   ...                             // the other reports of the run
//   table.Commit();                 // the table takes the report's place
//
// Any open, write or close that fails ends the run with the message of a
// report that cannot be written, naming the report.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "SnpData/output/PendingReports.h"
#include "SnpData/output/RoomAhead.h"
#include "SnpData/output/WritebackAhead.h"

namespace orvsnp {

class CStreamedReport {
 public:
  explicit CStreamedReport(std::string path);
  ~CStreamedReport();
  CStreamedReport(const CStreamedReport&) = delete;
  CStreamedReport& operator=(const CStreamedReport&) = delete;

  // Writes text whole, with no buffer of its own.
  void Add(const std::string& text);
  // Closes the temporary file; Commit puts it in the report's place.
  void Finish();
  void Commit() { pending_.Commit(); }

 private:
  [[noreturn]] void Fail() const;

  std::string path_;
  CPendingReport pending_;
  int file_ = -1;
  std::uint64_t size_ = 0;  // the bytes written
  CRoomAhead room_;
  std::unique_ptr<CWritebackAhead> writeback_;
};

}  // namespace orvsnp
