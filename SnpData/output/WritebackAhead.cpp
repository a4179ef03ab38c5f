#include "SnpData/output/WritebackAhead.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include "SnpData/cpu/CleanupSignals.h"
#include "SnpData/cpu/OrderedParallel.h"

namespace orvsnp {

namespace {

// The text written between two starts of write-back: the rename is left with
// at most this much (and what is under way) to hand to the disk.
const std::uint64_t WRITEBACK_STEP_BYTES = std::uint64_t(8) << 20;
// It calls the kernel only.
const std::size_t THREAD_STACK_BYTES = 64 << 10;

}  // namespace

bool ReplacesAFile(const std::string& path, const std::string& writePath) {
  struct stat replaced;
  return writePath != path && stat(path.c_str(), &replaced) == 0 && S_ISREG(replaced.st_mode);
}

CWritebackAhead::CWritebackAhead(std::string writePath, std::string replaced)
    : writePath_(std::move(writePath)), replaced_(std::move(replaced)) {}

CWritebackAhead::~CWritebackAhead() {
  if (running_) {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_one();
    pthread_join(thread_, nullptr);
  }
  if (fd_ >= 0) close(fd_);
}

bool CWritebackAhead::Start() {
  tried_ = true;
  if (WorkerCount() <= 1) return false;
  fd_ = open(writePath_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
  struct stat status;
  if (fd_ < 0 || fstat(fd_, &status) != 0 || !S_ISREG(status.st_mode)) return false;
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return false;
  pthread_attr_setstacksize(&attributes, THREAD_STACK_BYTES);
  {
    // The cleanup signals are handled on the run's own threads.
    const CCleanupSignalsHeld held;
    running_ = pthread_create(&thread_, &attributes, &CWritebackAhead::RunThread, this) == 0;
  }
  pthread_attr_destroy(&attributes);
  return running_;
}

void CWritebackAhead::Written(std::uint64_t end) {
  if (end < WRITEBACK_STEP_BYTES || (!running_ && (tried_ || !Start()))) return;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    written_ = end;
    if (written_ < started_ + WRITEBACK_STEP_BYTES) return;
  }
  changed_.notify_one();
}

void* CWritebackAhead::RunThread(void* self) {
  static_cast<CWritebackAhead*>(self)->Run();
  return nullptr;
}

void CWritebackAhead::Run() {
  const int replaced = open(replaced_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  struct stat status;
  if (replaced >= 0 && fstat(replaced, &status) == 0 && S_ISREG(status.st_mode))
    posix_fadvise(replaced, 0, 0, POSIX_FADV_DONTNEED);
  if (replaced >= 0) close(replaced);
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stopping_ || written_ >= started_ + WRITEBACK_STEP_BYTES; });
    if (stopping_) return;
    const std::uint64_t from = started_;
    const std::uint64_t to = written_;
    started_ = to;
    lock.unlock();
    // Only a start: errors of the write-back show, as they always did, to
    // whoever waits for it; the text in the file is the same either way.
    sync_file_range(fd_, static_cast<off64_t>(from), static_cast<off64_t>(to - from),
                    SYNC_FILE_RANGE_WRITE);
    lock.lock();
  }
}

}  // namespace orvsnp
