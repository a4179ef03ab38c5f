// The bytes of one input file, taken once. A regular file is mapped
// read-only; anything else (a pipe, a FIFO, a terminal, /dev/stdin, a
// process substitution) is read into memory to its end. Every reading of the
// file, the fast one from memory and the stream one that it falls back to,
// works on these same bytes, so an input that can be read only once is read
// correctly.
//
// A mapped file that is cut short while it is read would end the process by
// a bus error when a page past its new end is touched. Such a fault inside a
// view is caught: the page reads as zeros from then on and the view counts as
// changed, which the reader turns into a failure naming the file (see
// ThrowIfChanged).
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <functional>
#include <new>
#include <istream>
#include <streambuf>
#include <string>
#include <vector>

namespace orvsnp {
namespace input {

// The texts a reader gives for the failures of taking a file's bytes.
struct CFileFailures {
  // A file that cannot be opened (the reader's own message).
  std::string openFailure;
  // A file that is not text: it holds a NUL byte or is compressed.
  std::string formatFailure;
};

class CFileBytes {
 public:
  // Opens path and takes its bytes. A file that cannot be opened, a directory
  // and a read error fail with failures.openFailure followed by a line with
  // the system's reason; a gzip-compressed file fails with
  // failures.formatFailure and a line saying so. Bytes read from a stream are
  // checked for NUL bytes as they arrive, so that an endless stream of them
  // (/dev/zero) fails at once.
  CFileBytes(const std::string& path, const CFileFailures& failures);
  // The same, but a file that cannot be opened leaves the bytes empty and
  // IsOpen() false instead of failing.
  CFileBytes(const std::string& path, const CFileFailures& failures, std::nothrow_t);
  ~CFileBytes();
  CFileBytes(const CFileBytes&) = delete;
  CFileBytes& operator=(const CFileBytes&) = delete;

  bool IsOpen() const { return open_; }
  // Whether the bytes are a mapping of the file (else they are held in memory).
  bool IsMapped() const { return mapping_ != nullptr; }
  const char* Begin() const { return data_; }
  const char* End() const { return data_ + size_; }
  std::size_t Size() const { return size_; }
  const std::string& Path() const { return path_; }

  // Lets the system take back the mapped pages before position, which the
  // reading has passed: a large file then never stays in memory whole next to
  // the panel read from it. A later read of those bytes maps them again.
  // Nothing happens to bytes held in memory.
  void ReleaseBefore(const char* position) const;
  // The next reading starts again from the first byte.
  void Rewind() const { released_ = 0; }

  // Fails with formatFailure and a line naming the file and the line of its
  // first NUL byte, if it holds one.
  void RefuseNulBytes() const;
  // Fails with message, followed by a line naming the file, the line that
  // holds position and detail (when not empty).
  [[noreturn]] void FailAt(const std::string& message, const char* position,
                           const std::string& detail) const;
  // The failure of a NUL byte at position.
  [[noreturn]] void FailNulAt(const char* position) const;

  // Whether the file changed while it was read: a mapped page vanished, or
  // its size or modification time is no longer what they were when mapped.
  bool Changed() const;
  // Fails, naming the file, when it changed while it was read.
  void ThrowIfChanged() const;

  // Called with the path after each regular file is mapped; tests use it to
  // change the file under the reading.
  static std::function<void(const std::string&)>& AfterMapHook();

 private:
  void Open(bool failWhenUnopenable);
  void Map(int fd, std::size_t size);
  void ReadAll(int fd);
  void TakeDecompressed();

  std::string path_;
  CFileFailures failures_;
  bool open_ = false;
  const char* data_ = nullptr;
  std::size_t size_ = 0;
  void* mapping_ = nullptr;
  std::vector<char> held_;
  mutable std::size_t released_ = 0;
  // Identity of the mapped file when it was mapped.
  dev_t device_ = 0;
  ino_t inode_ = 0;
  off_t mappedSize_ = 0;
  long long modifiedNs_ = 0;
  // Set by the bus-error handler when a page of the view vanished.
  std::atomic<bool> faulted_{false};
  int slot_ = -1;
  int fd_ = -1;
};

// text followed by line on a line of its own.
std::string WithLine(const std::string& text, const std::string& line);

// The line (counted from 1) that holds position, with LF, CRLF and a lone CR
// ending lines.
std::size_t LineNumberAt(const char* begin, const char* position);

// A stream over bytes in memory, for the stream readings.
class CByteStreamBuf : public std::streambuf {
 public:
  CByteStreamBuf(const char* begin, const char* end);
  // The next byte to be read.
  const char* Next() const { return gptr(); }

 protected:
  pos_type seekoff(off_type offset, std::ios_base::seekdir direction,
                   std::ios_base::openmode which) override;
  pos_type seekpos(pos_type position, std::ios_base::openmode which) override;
};

class CByteStream : public std::istream {
 public:
  explicit CByteStream(const CFileBytes& file);
  CByteStream(const char* begin, const char* end);
  // Where the next byte is read.
  const char* Position() const { return buffer_.Next(); }

 private:
  CByteStreamBuf buffer_;
};

}  // namespace input
}  // namespace orvsnp
