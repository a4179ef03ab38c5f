// The write-back of a long report started behind its writer, on a thread of
// its own. A report that replaces a file is put on disk when it takes the
// file's place (ext4 does so, that a crash may leave the old report or the
// new one but not an empty one), and the pages of the file it replaces are
// freed then; started as the text comes, that work runs beside the search
// instead of after it, and the rename finds little left.
#pragma once

#include <pthread.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

namespace orvsnp {

// True when the report at path, written into writePath, will be renamed over
// a regular file that is there now.
bool ReplacesAFile(const std::string& path, const std::string& writePath);

class CWritebackAhead {
 public:
  // For the regular file at writePath, being written, that will replace the
  // file at replaced. Nothing starts before the text is long enough; no
  // thread on one CPU, or where none can start: the file is then put on
  // disk as it would have been. The thread also drops the replaced file's
  // pages from memory that are on disk already, which the rename would
  // otherwise free on the run's own thread at its end; the file stays as it
  // is.
  CWritebackAhead(std::string writePath, std::string replaced);
  // Waits for the write-back asked for so far to be handed to the disk.
  ~CWritebackAhead();
  CWritebackAhead(const CWritebackAhead&) = delete;
  CWritebackAhead& operator=(const CWritebackAhead&) = delete;

  // The file holds its text up to byte end.
  void Written(std::uint64_t end);

 private:
  bool Start();
  void Run();
  static void* RunThread(void* self);

  const std::string writePath_;
  const std::string replaced_;
  int fd_ = -1;
  bool tried_ = false;
  bool running_ = false;
  pthread_t thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t written_ = 0;  // guarded by mutex_
  std::uint64_t started_ = 0;  // the write-back asked for so far; guarded by mutex_
  bool stopping_ = false;      // guarded by mutex_
};

}  // namespace orvsnp
