// A progress line on standard error for the long phases of a run (reading
// panels, the pair search, the best-tag comparison, the predictor scan),
// shown only when standard error is a terminal: scripted runs and every
// report stay as they are.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

namespace orvsnp {

class CProgress {
 public:
  // total 0: the amount of work is not known; only what is done is shown.
  CProgress(std::string label, std::size_t total);
  // Clears the line.
  ~CProgress();
  CProgress(const CProgress&) = delete;
  CProgress& operator=(const CProgress&) = delete;

  // Counts done more units of work; redraws the line a few times a second.
  void Advance(std::size_t done);

  // Whether progress lines are shown at all: standard error is a terminal.
  static bool Shown();

 private:
  void Draw();

  std::string label_;
  std::size_t total_;
  std::size_t done_ = 0;
  bool shown_;
  bool drawn_ = false;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point lastDraw_;
};

}  // namespace orvsnp
