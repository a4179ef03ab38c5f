// Small helpers shared by the unit tests: capturing standard output and the
// message of a failure.
#pragma once

#include <functional>
#include <iostream>
#include <sstream>
#include <string>

#include "SnpData/SnpData.h"

// Captures std::cout for its lifetime and restores its buffer and number
// format afterwards (record dumps and the comparisons leave it fixed).
class CoutCapture {
 public:
  CoutCapture()
      : saved_(std::cout.rdbuf(text_.rdbuf())),
        flags_(std::cout.flags()),
        precision_(std::cout.precision()) {}
  ~CoutCapture() {
    std::cout.rdbuf(saved_);
    std::cout.flags(flags_);
    std::cout.precision(precision_);
  }
  CoutCapture(const CoutCapture&) = delete;
  CoutCapture& operator=(const CoutCapture&) = delete;
  std::string Text() const { return text_.str(); }

 private:
  std::ostringstream text_;
  std::streambuf* saved_;
  std::ios::fmtflags flags_;
  std::streamsize precision_;
};

// Standard output of a call, with the stream put back afterwards.
inline std::string CaptureStdout(const std::function<void()>& call) {
  CoutCapture capture;
  call();
  return capture.Text();
}

// The message of the failure a call raises, or "" when it raises none.
inline std::string FailureOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const orvsnp::CFailure& failure) {
    return failure.what();
  }
  return "";
}
