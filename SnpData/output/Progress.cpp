/*
 * Keeps one status line on a terminal, rewriting it in place. The constructor draws the first
 * state, Advance adds to a running count and redraws at limited intervals, and the destructor
 * erases the line. The terminal check is made at construction; if it fails, nothing is written.
 */
#include "SnpData/output/Progress.h"

#include <unistd.h>

#include <cstdio>

namespace orvsnp {

namespace {

// Redraws at most this often.
const std::chrono::milliseconds REDRAW_INTERVAL(250);

// "1h02m", "3m05s" or "42s".
std::string Duration(double seconds) {
  // Rounded before the unit is chosen, so 59.6 gives "1m00s", not "60s".
  const long whole = static_cast<long>(seconds + 0.5);
  char text[32];
  if (whole >= 3600)
    std::snprintf(text, sizeof text, "%ldh%02ldm", whole / 3600, whole % 3600 / 60);
  else if (whole >= 60)
    std::snprintf(text, sizeof text, "%ldm%02lds", whole / 60, whole % 60);
  else
    std::snprintf(text, sizeof text, "%lds", whole);
  return text;
}

}  // namespace

bool CProgress::Shown() { return isatty(STDERR_FILENO) == 1; }

// lastDraw_ copies start_, so start_ must stay declared before it in the class.
CProgress::CProgress(std::string label, std::size_t total)
    : label_(std::move(label)), total_(total), shown_(Shown()),
      start_(std::chrono::steady_clock::now()), lastDraw_(start_) {
  if (shown_) Draw();
}

CProgress::~CProgress() {
  if (shown_ && drawn_) {
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
  }
}

void CProgress::Advance(std::size_t done) {
  if (!shown_) return;
  done_ += done;
  const auto now = std::chrono::steady_clock::now();
  // The work is already counted, so a skipped redraw shows up in the next one.
  if (now - lastDraw_ < REDRAW_INTERVAL) return;
  lastDraw_ = now;
  Draw();
}

void CProgress::Draw() {
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  const double rate = seconds > 0 ? done_ / seconds : 0;
  char line[256];
  if (total_ > 0) {
    // At 200 of 1000 after 10 s the rate is 20/s, which leaves 40 s.
    const double left = rate > 0 ? (total_ - done_) / rate : 0;
    std::snprintf(line, sizeof line, "\r\033[K%s: %zu/%zu (%.0f/s, %s left)", label_.c_str(), done_,
                  total_, rate, rate > 0 ? Duration(left).c_str() : "?");
  } else {
    std::snprintf(line, sizeof line, "\r\033[K%s... %s", label_.c_str(), Duration(seconds).c_str());
  }
  std::fputs(line, stderr);
  std::fflush(stderr);
  drawn_ = true;
}

}  // namespace orvsnp
