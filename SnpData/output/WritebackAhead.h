// The write-back of a long report started behind its writer, on a thread of
// its own. A report that replaces a file is put on disk when it takes the
// file's place (the file system does so, that a crash may leave the old
// report or the new one but not an empty one); started as the text comes,
// that work runs beside the search instead of after it, and the rename finds
// little left to do.
#pragma once

#include <pthread.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace orvsnp {

class CWritebackAhead {
 public:
  // For the file open as fd, a regular file; no thread starts on one CPU,
  // or where none can start: the file is then put on disk as before.
  explicit CWritebackAhead(int fd);
  // Waits for the write-back begun so far to be handed to the disk.
  ~CWritebackAhead();
  CWritebackAhead(const CWritebackAhead&) = delete;
  CWritebackAhead& operator=(const CWritebackAhead&) = delete;

  // The file holds its text up to byte end.
  void Written(std::uint64_t end);

 private:
  void Run();
  static void* Start(void* self);

  const int fd_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t written_ = 0;  // guarded by mutex_
  std::uint64_t started_ = 0;  // the write-back asked for so far; guarded by mutex_
  bool stopping_ = false;      // guarded by mutex_
  bool running_ = false;
  pthread_t thread_;
};

}  // namespace orvsnp
