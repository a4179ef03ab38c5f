#include "SnpData/output/ReportFile.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <iostream>
#include <cstdint>

#include "SnpData/SnpData.h"

namespace orvsnp {

namespace {

const std::uint64_t POWERS_OF_TEN[] = {1ULL,
                                       10ULL,
                                       100ULL,
                                       1000ULL,
                                       10000ULL,
                                       100000ULL,
                                       1000000ULL,
                                       10000000ULL,
                                       100000000ULL,
                                       1000000000ULL,
                                       10000000000ULL,
                                       100000000000ULL,
                                       1000000000000ULL,
                                       10000000000000ULL,
                                       100000000000000ULL,
                                       1000000000000000ULL};
const int MAX_SCALED_DECIMALS = 15;

// The quick way for the common cells (whole positions, r2 in [0, 1]): |value|
// times 10^decimals, rounded to a whole number, written with the point put
// back. The product is itself rounded, but below 2^52 the half-way point
// n + 0.5 is a double and rounding keeps order, so the rounded product lies
// on the same side of it as the exact one, except when it lands on it; that
// case (perhaps a true tie, which goes to the even neighbour), NaN,
// infinities and products from 2^52 on are left to to_chars (returns
// nullptr). A '-' stands before every negative value, also "-0.0000" and
// -0.0, as printf writes them.
// Precondition: 0 <= decimals <= MAX_SCALED_DECIMALS; out has room for
// FixedTextRoom(decimals) chars.
char* FormatScaled(char* out, double value, int decimals) {
  const std::uint64_t unit = POWERS_OF_TEN[decimals];
  const double scaled = std::fabs(value) * static_cast<double>(unit);
  if (!(scaled < 0x1p52)) return nullptr;
  const double whole = std::floor(scaled);
  const double fraction = scaled - whole;  // exact below 2^52
  if (fraction == 0.5) return nullptr;
  const std::uint64_t rounded = static_cast<std::uint64_t>(whole) + (fraction > 0.5 ? 1 : 0);

  if (std::signbit(value)) *out++ = '-';
  out = std::to_chars(out, out + 20, rounded / unit).ptr;
  if (decimals == 0) return out;
  *out++ = '.';
  std::uint64_t decimalDigits = rounded % unit;
  for (int i = decimals - 1; i >= 0; --i) {
    out[i] = static_cast<char>('0' + decimalDigits % 10);
    decimalDigits /= 10;
  }
  return out + decimals;
}

}  // namespace

bool StandardOutputWritten() {
  std::cout.flush();
  const bool streamFailed = std::cout.fail();
  const bool flushFailed = std::fflush(stdout) != 0 || std::ferror(stdout) != 0;
  return !streamFailed && !flushFailed;
}

std::string ReportFailureMessage(const std::string& path) {
  return "Can not write report file :" + path;
}

// An empty file is opened as it is, not truncated: ext4 puts a truncated file
// on disk when it is closed, which a new report need not wait for.
CReportFile::CReportFile(const std::string& path) : path_(path), pending_(path) {
  struct stat file;
  const bool empty = stat(pending_.WritePath().c_str(), &file) == 0 && S_ISREG(file.st_mode) &&
                     file.st_size == 0;
  out_.open(pending_.WritePath(), empty ? std::ios::out | std::ios::in
                                        : std::ios::out | std::ios::trunc);
  if (!out_.is_open()) throw CFailure(ReportFailureMessage(path_));
}

void CReportFile::Close() {
  Finish();
  Commit();
}

void CReportFile::Finish() {
  out_.flush();
  const bool failed = out_.fail();
  out_.close();
  if (failed || out_.fail()) throw CFailure(ReportFailureMessage(path_));
}

void CReportFile::Commit() { pending_.Commit(); }

// std::to_chars with a precision writes what printf writes with the same
// conversion in the C locale, which is what the stream hands on: the exact
// binary value rounded half to even, "nan" / "-nan" by the sign bit of a NaN,
// "inf", "-inf", and "-0.0000" for a negative value that rounds to zero.
// FastWriterTest holds both ways to the stream's bytes.
char* FormatFixed(char* out, double value, int decimals) {
  Require(decimals >= 0 && decimals <= MAX_FIXED_DECIMALS,
          "decimals >= 0 && decimals <= MAX_FIXED_DECIMALS");
  if (decimals <= MAX_SCALED_DECIMALS) {
    char* const end = FormatScaled(out, value, decimals);
    if (end != nullptr) return end;
  }
  const std::to_chars_result written =
      std::to_chars(out, out + FixedTextRoom(decimals), value, std::chars_format::fixed, decimals);
  Require(written.ec == std::errc(), "written.ec == std::errc()");
  return written.ptr;
}

char* FormatGeneral(char* out, double value) {
  const int streamDefaultPrecision = 6;
  const std::to_chars_result written = std::to_chars(
      out, out + GENERAL_TEXT_ROOM, value, std::chars_format::general, streamDefaultPrecision);
  Require(written.ec == std::errc(), "written.ec == std::errc()");
  return written.ptr;
}

CReportWriter::CReportWriter(const std::string& path, std::size_t bufferBytes)
    : path_(path), file_(path), buffer_(new char[bufferBytes]), capacity_(bufferBytes) {
  Require(bufferBytes >= MIN_BUFFER_BYTES, "bufferBytes >= MIN_BUFFER_BYTES");
  if (ReplacesAFile(path_, file_.WritePath()))
    writeback_.reset(new CWritebackAhead(file_.WritePath(), path_));
}

// Unwinding from a failure: the file goes with what was written into it.
CReportWriter::~CReportWriter() = default;

void CReportWriter::Close() {
  FlushBuffer();
  writeback_.reset();
  file_.Close();
}

void CReportWriter::Finish() {
  FlushBuffer();
  writeback_.reset();
  file_.Finish();
  buffer_.reset();
  capacity_ = used_ = 0;
}

void CReportWriter::Commit() { file_.Commit(); }

void CReportWriter::FlushBuffer() {
  const std::size_t length = used_;
  used_ = 0;
  if (length > 0) WriteToFile(buffer_.get(), length);
}

void CReportWriter::WriteToFile(const char* text, std::size_t length) {
  std::ofstream& out = file_.Stream();
  out.write(text, static_cast<std::streamsize>(length));
  if (!out) throw CFailure(ReportFailureMessage(path_));
  written_ += length;
  if (writeback_) writeback_->Written(written_);
}

}  // namespace orvsnp
