// The hooks the end-to-end tests set in the environment, all of them here.
// A run without them behaves as if they did not exist; each is read once.
//   TAGREACH_TEST_THREAD_LIMIT=N  no more than N worker threads start, as a
//                                 process limit would (OrderedParallel.cpp);
//   TAGREACH_TEST_STOP_BEFORE=NAME  the run stops itself (SIGSTOP) just
//                                 before the report NAME is put in place
//                                 (output/PendingReports.cpp).
// (TAGREACH_KERNELS, which caps the kernels, is for users too: KernelChoice.h.)
#pragma once

#include <cstddef>

namespace orvsnp {

// count, or the limit when TAGREACH_TEST_THREAD_LIMIT sets a lower one.
std::size_t ThreadsAllowedForTests(std::size_t count);

// The report name of TAGREACH_TEST_STOP_BEFORE, or nullptr when it is unset.
const char* ReportToStopBefore();

}  // namespace orvsnp
