// The report written in pieces, on the file calls of the system.
#include "SnpData/output/StreamedReport.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "SnpData/SnpData.h"
#include "SnpData/output/ReportFile.h"

namespace orvsnp {

CStreamedReport::CStreamedReport(std::string path) : path_(std::move(path)), pending_(path_) {
  file_ = open(pending_.WritePath().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (file_ < 0) Fail();
}

CStreamedReport::~CStreamedReport() {
  if (file_ >= 0) close(file_);
}

void CStreamedReport::Add(const std::string& text) {
  for (std::size_t done = 0; done < text.size();) {
    const ssize_t written = write(file_, text.data() + done, text.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) Fail();
    done += static_cast<std::size_t>(written);
  }
}

void CStreamedReport::Finish() {
  const int file = file_;
  file_ = -1;
  if (close(file) != 0) Fail();
}

void CStreamedReport::Fail() const { throw CFailure(ReportFailureMessage(path_)); }

}  // namespace orvsnp
