/*
 * Reads two test settings from the environment, each at its first use.
 */
#include "SnpData/cpu/TestHooks.h"

#include <algorithm>
#include <cstdlib>

namespace orvsnp {

std::size_t ThreadsAllowedForTests(std::size_t count) {
  static const char* const allowed = std::getenv("TAGREACH_TEST_THREAD_LIMIT");
  if (allowed == nullptr) return count;
  // Text without a leading number parses as 0, which allows no threads.
  return std::min<std::size_t>(count, std::strtoul(allowed, nullptr, 10));
}

const char* ReportToStopBefore() {
  static const char* const stopBefore = std::getenv("TAGREACH_TEST_STOP_BEFORE");
  return stopBefore;
}

}  // namespace orvsnp
