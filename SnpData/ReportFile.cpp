/*
 * Wraps an output stream so that a failed open, write or close surfaces as a CFailure naming the
 * path.
 */
#include "ReportFile.h"

#include "SnpData.h"

namespace orvsnp {

std::string ReportFailureMessage(const std::string& path) {
  return "Can not write report file :" + path;
}

CReportFile::CReportFile(const std::string& path) : path_(path) {
  out_.open(path, std::ios::out | std::ios::trunc);
  if (!out_.is_open()) throw CFailure(ReportFailureMessage(path_));
}

void CReportFile::Close() {
  out_.flush();
  // The fail state is sticky, so one test after the flush also catches earlier failed writes,
  // unless a caller cleared it through Stream().
  const bool failed = out_.fail();
  out_.close();
  if (failed || out_.fail()) throw CFailure(ReportFailureMessage(path_));
}

}  // namespace orvsnp
