// The report written in pieces, on the file calls of the system.
#include "SnpData/output/StreamedReport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "SnpData/SnpData.h"
#include "SnpData/output/ReportFile.h"
#include "SnpData/output/WritebackAhead.h"

namespace orvsnp {

// An empty file is not truncated: a truncated file is put on disk when it is
// closed (by ext4, as a file rewritten in place would be), which a new
// report's file, renamed over no file, need not wait for.
CStreamedReport::CStreamedReport(std::string path) : path_(std::move(path)), pending_(path_) {
  file_ = open(pending_.WritePath().c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (file_ < 0) Fail();
  struct stat status;
  if (fstat(file_, &status) != 0 || (status.st_size != 0 && ftruncate(file_, 0) != 0)) {
    close(file_);
    file_ = -1;
    Fail();
  }
  if (ReplacesAFile(path_, pending_.WritePath()))
    writeback_.reset(new CWritebackAhead(pending_.WritePath(), path_));
}

CStreamedReport::~CStreamedReport() {
  writeback_.reset();
  if (file_ >= 0) close(file_);
}

void CStreamedReport::Add(const std::string& text) {
  room_.Reach(file_, size_ + text.size());
  for (std::size_t done = 0; done < text.size();) {
    const ssize_t written = write(file_, text.data() + done, text.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) Fail();
    done += static_cast<std::size_t>(written);
  }
  size_ += text.size();
  if (writeback_) writeback_->Written(size_);
}

void CStreamedReport::Finish() {
  writeback_.reset();
  const int file = file_;
  file_ = -1;
  const bool roomGiven = room_.GiveBackBeyond(file, size_);
  if (close(file) != 0 || !roomGiven) Fail();
}

void CStreamedReport::Fail() const { throw CFailure(ReportFailureMessage(path_)); }

}  // namespace orvsnp
