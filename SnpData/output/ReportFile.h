// Report files: written into a temporary file beside the report and put in
// its place by Close (PendingReports.h), so that a report is whole or not
// there; a report that cannot be opened, written or closed ends the run with
// a message naming the file, so that a lost report is never taken for a
// finished run.
//
// Two ways to write one:
// - CReportFile hands out its std::ofstream, for short reports;
// - CReportWriter, on top of it, for long tables: it formats numbers itself
//   (whole numbers scaled by 10^decimals where that is exact, std::to_chars
//   otherwise) into a large buffer and hands the buffer to the file in big
//   writes. Its text is byte for byte what the stream writes for the same
//   cells (tests/differential/FastWriterTest.cpp compares them on millions of values):
//     w.Text(s)          out << s                      (std::string, const char*)
//     w.Char(c)          out << c
//     w.Integer(i)       out << i                      (integers of 2 to 8 bytes)
//     w.Fixed(x, d)      out << std::fixed << std::setprecision(d) << x
//     w.General(x)       out << x  on a stream in its default format
//                        (precision 6, as printf's %g writes it)
//   NaN and infinities come out as the stream prints them: "nan", "-nan"
//   (0.0 / 0.0 on x86), "inf", "-inf".
//
//   Example, one line of a pair table:
//     orvsnp::CReportWriter table(path);
//     for (const CSnpPair& p : pairs)
//       table.Text(p.snpID1).Char('\t').Fixed(p.pos1, 0).Char('\t').Text(p.snpID2)
//           .Char('\t').Fixed(p.pos2, 0).Char('\t').Fixed(p.r2, 4).Char('\n');
//     table.Close();
//
//   Close() must be called at the end: it writes the rest of the buffer and
//   fails, like CReportFile::Close, when any write failed. A write that fails
//   on the way (a full disk) fails at once with the same message. A writer
//   destroyed without Close (a failure unwinding past it) leaves the report
//   as it was before the run.
#pragma once

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>
#include <type_traits>

#include "SnpData/output/PendingReports.h"
#include "SnpData/output/WritebackAhead.h"

namespace orvsnp {

class CReportFile {
 public:
  // Opens path for writing; fails with "Can not write report file :" + path.
  explicit CReportFile(const std::string& path);
  std::ofstream& Stream() { return out_; }
  // Flushes and closes, then puts the text in the report's place; fails with
  // the same message when any write failed. Destroyed without Close, the
  // report stays as it was.
  void Close();
  // Close in two steps, for reports that are put in place together: Finish
  // flushes and closes (and fails as Close does), Commit puts the text in
  // place.
  void Finish();
  void Commit();
  const std::string& WritePath() const { return pending_.WritePath(); }

 private:
  std::string path_;
  CPendingReport pending_;  // outlives out_
  std::ofstream out_;
};

// Flushes standard output; false when it could not be written or flushed
// (a full device, a closed descriptor): the words of a run that no one could
// read are not a success.
bool StandardOutputWritten();

// The failure message of a report file that cannot be written.
std::string ReportFailureMessage(const std::string& path);

// ---------------------------------------------------------------------------
// Number formatting with the bytes of std::ostream (classic locale)
// ---------------------------------------------------------------------------

// Largest number of decimals FormatFixed and CReportWriter::Fixed accept.
constexpr int MAX_FIXED_DECIMALS = 20;
// Room FormatFixed needs for any double: sign, 309 integer digits, point and
// the decimals.
constexpr std::size_t FixedTextRoom(int decimals) { return 311 + decimals; }
// Room FormatGeneral needs for any double ("-1.23457e+308" is the longest).
constexpr std::size_t GENERAL_TEXT_ROOM = 16;

// Writes value as `out << std::fixed << std::setprecision(decimals) << value`
// does and returns the end of the text (no terminating zero).
// Preconditions: 0 <= decimals <= MAX_FIXED_DECIMALS; out has room for
// FixedTextRoom(decimals) chars.
char* FormatFixed(char* out, double value, int decimals);

// Writes value as a stream in its default format writes it (printf's %g with
// precision 6) and returns the end of the text.
// Precondition: out has room for GENERAL_TEXT_ROOM chars.
char* FormatGeneral(char* out, double value);

// Appends value to text as FormatFixed writes it.
// Precondition: 0 <= decimals <= MAX_FIXED_DECIMALS.
inline void AppendFixed(std::string& text, double value, int decimals) {
  char number[FixedTextRoom(MAX_FIXED_DECIMALS)];
  const char* const end = FormatFixed(number, value, decimals);
  text.append(number, static_cast<std::size_t>(end - number));
}

// ---------------------------------------------------------------------------
// Buffered report writer
// ---------------------------------------------------------------------------

class CReportWriter {
 public:
  static constexpr std::size_t DEFAULT_BUFFER_BYTES = 1 << 20;
  // Room the buffer must have at least: the longest number Fixed can write.
  static constexpr std::size_t MIN_BUFFER_BYTES = FixedTextRoom(MAX_FIXED_DECIMALS);

  // Opens path as CReportFile does (and fails as it does). bufferBytes, at
  // least MIN_BUFFER_BYTES, is the size of the writes handed to the file
  // (a long text is handed on as it is).
  explicit CReportWriter(const std::string& path,
                         std::size_t bufferBytes = DEFAULT_BUFFER_BYTES);
  ~CReportWriter();
  CReportWriter(const CReportWriter&) = delete;
  CReportWriter& operator=(const CReportWriter&) = delete;

  CReportWriter& Text(const std::string& text) { return Append(text.data(), text.size()); }
  CReportWriter& Text(const char* text) { return Append(text, std::strlen(text)); }
  // Bytes of any value, zero bytes too (binary files).
  CReportWriter& Bytes(const char* bytes, std::size_t length) { return Append(bytes, length); }
  CReportWriter& Char(char c) {
    if (used_ == capacity_) FlushBuffer();
    buffer_[used_++] = c;
    return *this;
  }
  template <class IntegerType>
  CReportWriter& Integer(IntegerType value);
  // Precondition: 0 <= decimals <= MAX_FIXED_DECIMALS.
  CReportWriter& Fixed(double value, int decimals) {
    MakeRoom(FixedTextRoom(MAX_FIXED_DECIMALS));
    used_ = static_cast<std::size_t>(FormatFixed(buffer_.get() + used_, value, decimals) -
                                     buffer_.get());
    return *this;
  }
  CReportWriter& General(double value) {
    MakeRoom(GENERAL_TEXT_ROOM);
    used_ = static_cast<std::size_t>(FormatGeneral(buffer_.get() + used_, value) -
                                     buffer_.get());
    return *this;
  }

  // Writes the rest of the buffer and closes the file; fails with the
  // report's message when any write failed. Nothing may be written after it.
  void Close();
  // Close in two steps, as CReportFile's Finish and Commit.
  void Finish();
  void Commit();

 private:
  CReportWriter& Append(const char* text, std::size_t length);
  void MakeRoom(std::size_t length) {
    if (capacity_ - used_ < length) FlushBuffer();
  }
  // Hands the buffer to the file; fails when the file refuses it.
  void FlushBuffer();
  void WriteToFile(const char* text, std::size_t length);

  std::string path_;
  CReportFile file_;
  std::unique_ptr<char[]> buffer_;
  std::size_t capacity_;
  std::size_t used_ = 0;
  std::uint64_t written_ = 0;  // the bytes handed to the file
  std::unique_ptr<CWritebackAhead> writeback_;  // for a long report that replaces a file
};

// A stream writes one-byte integers (int8_t) as characters, so they are left
// out, and bool with them.
template <class IntegerType>
CReportWriter& CReportWriter::Integer(IntegerType value) {
  static_assert(std::is_integral<IntegerType>::value &&
                    !std::is_same<IntegerType, bool>::value && sizeof(IntegerType) > 1 &&
                    sizeof(IntegerType) <= 8,
                "Integer takes integer numbers; write a char with Char");
  const std::size_t room = 24;  // sign and 20 digits of a 64-bit number
  MakeRoom(room);
  char* const at = buffer_.get() + used_;
  const std::to_chars_result written = std::to_chars(at, at + room, value);
  used_ += static_cast<std::size_t>(written.ptr - at);
  return *this;
}

// A long text (a quarter of the buffer, or 64 KB) goes to the file as it is,
// after the buffer, instead of being copied into it.
inline CReportWriter& CReportWriter::Append(const char* text, std::size_t length) {
  const std::size_t handedOn = std::min<std::size_t>(capacity_ / 4, 64 << 10);
  if (capacity_ - used_ < length || length >= handedOn) {
    FlushBuffer();
    if (length >= handedOn) {
      WriteToFile(text, length);
      return *this;
    }
  }
  std::memcpy(buffer_.get() + used_, text, length);
  used_ += length;
  return *this;
}

}  // namespace orvsnp
