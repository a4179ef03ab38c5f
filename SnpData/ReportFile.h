// Report files: created or truncated on opening; a report that cannot be
// opened, written or closed ends the run with a message naming the file, so
// that a lost report is never taken for a finished run.
#pragma once

#include <fstream>
#include <string>

namespace orvsnp {

class CReportFile {
 public:
  // Opens path for writing; fails with "Can not write report file :" + path.
  explicit CReportFile(const std::string& path);
  std::ofstream& Stream() { return out_; }
  // Flushes and closes; fails with the same message when any write failed.
  void Close();

 private:
  std::string path_;
  std::ofstream out_;
};

// The failure message of a report file that cannot be written.
std::string ReportFailureMessage(const std::string& path);

}  // namespace orvsnp
